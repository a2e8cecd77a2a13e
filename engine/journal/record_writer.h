#pragma once
// The journal's file as records reach it: each write goes after the records
// already on it, into room given ahead, a mebibyte of zeros at a time and
// flushed once, so that a flush of a record writes its bytes and nothing
// else (one that grew the file would make the file system commit
// everything the run has changed so far, for every file). A reader stops
// at the zeros, as at any record cut short.
//
// One caller at a time (JournalFlusher sees to it); nothing here locks.
#include <cstdint>
#include <string>

#include "files/unique_fd.h"

namespace okikae::journal {

class RecordWriter {
 public:
  explicit RecordWriter(UniqueFd journal);

  // The journal's length on its file.
  std::uint64_t OnFile() const noexcept { return on_file_; }
  // Writes `lines` after the records on the file; false with errno.
  bool WriteOut(const std::string& lines);
  // Puts what the file holds on the disk, where its file system keeps
  // anything over a restart (elsewhere the write alone is what a later run
  // can read); false with errno.
  bool Flush();
  // Takes the records from place `begin` on off the file: zeros end the
  // journal for a reader, as the room after the records does. False with
  // errno.
  bool ZeroFrom(std::uint64_t begin);
  // The room left over goes; a journal that keeps it reads the same.
  void CutRoom() noexcept;

 private:
  bool MakeRoom(std::uint64_t needed);

  UniqueFd journal_;
  const bool durable_;  // its file system keeps it over a restart: flushes go to the disk
  std::uint64_t on_file_ = 0;
  std::uint64_t room_ = 0;  // the file's length: its records, then zeros
};

// False for a file system in memory alone, which a restart empties.
bool FileSystemKeepsOverARestart(int fd);

}  // namespace okikae::journal
