#pragma once
// The records of a run's journal on their way to the disk: they wait in
// memory until a flush, so that a file costs no call of its own to the
// journal, and the flushing thread writes and flushes every record so far
// when a swap waits for one (those of all the files made ready meanwhile,
// in one write and one flush). Any thread may append and wait.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

#include "files/unique_fd.h"
#include "record_writer.h"

namespace okikae::journal {

class JournalFlusher {
 public:
  // `path`: the journal's, for the failures.
  JournalFlusher(UniqueFd journal, std::string path);
  JournalFlusher(const JournalFlusher&) = delete;
  JournalFlusher& operator=(const JournalFlusher&) = delete;
  ~JournalFlusher();

  const std::string& Path() const noexcept { return path_; }

  // Appends a line; returns its end's place in the journal. An urgent one
  // sets the flushing thread going at once; the others wait for a flush.
  std::uint64_t Append(const std::string& line, bool urgent = false);
  // The journal's length, with the lines not yet written.
  std::uint64_t Written() const;
  // Returns once every record up to `end` is on the disk. Throws
  // EWriteError naming the journal.
  void FlushThrough(std::uint64_t end);
  // Returns once every record up to `end` is written to the journal's file,
  // without waiting for the disk. Throws EWriteError naming the journal.
  void WriteThrough(std::uint64_t end);
  bool Flushed(std::uint64_t end) const;
  // Whether the last flush took next to no time.
  bool FlushesAreQuick() const;
  // Writes the records not yet written, without waiting for the disk: for a
  // run about to end by a signal.
  void WritePending() noexcept;
  // Takes the records from place `begin` on off the journal, in memory and
  // on the file, once a flush failed.
  void TakeBackFrom(std::uint64_t begin) noexcept;
  // Once the last record is flushed: the room left over goes.
  void CutRoom() noexcept;

 private:
  void Work();
  bool FlushPending(std::unique_lock<std::mutex>& lock);

  const std::string path_;
  mutable std::mutex mutex_;  // everything below; the writer's file side only
                              // to the one flushing (flushing_) or, while none
                              // does, to a holder of the mutex
  RecordWriter writer_;
  std::string pending_;           // records not yet written
  std::uint64_t written_ = 0;     // the journal's length, with them
  std::uint64_t flushed_ = 0;     // what of it is on the disk
  std::uint64_t urgent_end_ = 0;  // what a swap waits for
  bool flushing_ = false;         // records are being written, by one caller
  bool stopping_ = false;
  int flush_error_ = 0;           // why a flush failed; the journal takes no more
  // The first flush, of the entry's first records, tells what a flush costs.
  std::chrono::microseconds last_flush_took_{0};
  std::condition_variable work_;
  std::condition_variable flush_done_;
  std::thread thread_;  // last: it starts once everything above is made
};

}  // namespace okikae::journal
