#pragma once
// The inode flags `chattr` sets (FS_IOC_GETFLAGS), carried from one open
// file to a new one that is to stand in its place or beside it.
namespace okikae {

// Gives the open file `to` the carried inode flags of the open file `from`
// (neither opened with O_PATH): secure deletion (s), undeletable (u),
// compress (c), synchronous updates (S), no dump (d), no access time (A),
// data journalling (j), no tail merging (t), no compression (m), no copy on
// write (C), direct access (x). Immutable (i) and append-only (a) are never
// carried: such a file is refused before anything is written. A flag of
// these that `to` holds and `from` does not (one inherited from the folder)
// is cleared. Returns 0 when `to` holds exactly `from`'s carried flags
// afterwards (read back: some file systems take a flag without keeping it,
// such as no copy on write on a file that is not empty), else the errno of
// the failure, EOPNOTSUPP for a flag not kept; `to` then holds those of
// the flags it could be given.
//
// Costs, for a file without such flags: one FS_IOC_GETFLAGS on each file
// (a new file may hold flags its folder held when it was made, whatever
// the folder holds by now). A file system without inode flags has none to
// carry, and `to` is not asked.
int CarryInodeFlags(int from, int to);

}  // namespace okikae
