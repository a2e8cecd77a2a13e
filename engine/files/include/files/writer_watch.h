#pragma once
// Watching a loaded file for other programs' writers from its load to its
// save, through a read lease: the kernel grants one only while nobody has
// the file open for writing (a shared writable mapping keeps it so open),
// and breaks it when anyone opens the file for writing or cuts it. A write
// through a shared mapping moves the file's times only at the first write
// to a page since that page was last written back, so the times the save
// checks cannot tell of a second one: the lease can, since no mapping can
// be written without opening the file for writing first.
//
// A broken lease is given back at once (by a signal handler), so that the
// writer is held up for no longer than the signal takes; its file is then
// refused when the save checks it. Held until the loaded file is closed.
namespace okikae {

enum class WriterWatch {
  Leased,              // a read lease: a writer that comes breaks it
  WriterBeforeTheLoad, // refused: another program had the file open for writing already
  Unwatched,           // no lease to be had (another user's file, a file system without leases)
};

// Takes a read lease on `fd`, a file open for reading only.
WriterWatch WatchForWriters(int fd);

// Whether a writer came since the lease was taken: the lease was broken,
// given back, or cannot be read back. False for a file not leased.
bool WriterCame(int fd, WriterWatch watch);

// Gives the lease back, before the run itself opens the file for writing
// (which would break its own lease).
void StopWatching(int fd, WriterWatch& watch);

}  // namespace okikae
