/*
 * Writes bytes at known places of one open file and keeps two counters for it: on_file_, where the
 * records end, and room_, where the zeros after them end. WriteOut calls MakeRoom only when the
 * new lines would pass room_, and on_file_ moves only after a full write, so a failed write can be
 * tried again at the same place.
 */
#include "record_writer.h"

#include <linux/magic.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <algorithm>

#include "files/io_loops.h"

namespace okikae::journal {

namespace {

// The journal's own room is given a mebibyte at a time.
constexpr std::uint64_t kRoomStep = std::uint64_t{1} << 20;

}  // namespace

bool FileSystemKeepsOverARestart(int fd) {
  struct statfs fs;
  // An unknown file system counts as durable: a needless flush costs time, a missing one could
  // cost records.
  if (::fstatfs(fd, &fs) != 0) return true;
  return fs.f_type != TMPFS_MAGIC && fs.f_type != RAMFS_MAGIC;
}

RecordWriter::RecordWriter(UniqueFd journal)
    : journal_(std::move(journal)), durable_(FileSystemKeepsOverARestart(journal_.Get())) {}

bool RecordWriter::WriteOut(const std::string& lines) {
  if (on_file_ + lines.size() > room_ && !MakeRoom(on_file_ + lines.size())) return false;
  if (!PWriteFully(journal_.Get(), lines.data(), lines.size(), static_cast<off_t>(on_file_))) {
    return false;
  }
  on_file_ += lines.size();
  return true;
}

bool RecordWriter::Flush() { return !durable_ || ::fdatasync(journal_.Get()) == 0; }

bool RecordWriter::ZeroFrom(std::uint64_t begin) {
  // `begin` must not lie past on_file_: the difference is unsigned and would wrap.
  const std::string zeros(static_cast<std::size_t>(on_file_ - begin), '\0');
  if (!PWriteFully(journal_.Get(), zeros.data(), zeros.size(), static_cast<off_t>(begin))) {
    return false;
  }
  on_file_ = begin;
  return true;
}

void RecordWriter::CutRoom() noexcept {
  (void)::ftruncate(journal_.Get(), static_cast<off_t>(on_file_));
  // Set even where the cut failed: the next WriteOut then lays its zeros over those left.
  room_ = on_file_;
}

bool RecordWriter::MakeRoom(std::uint64_t needed) {
  static const char kZeros[std::size_t{64} << 10] = {};
  // The added step leaves spare room even on a boundary: 1048576 bytes needed give 2097152.
  const std::uint64_t room = (needed / kRoomStep + 1) * kRoomStep;
  for (std::uint64_t at = room_; at < room; at += sizeof kZeros) {
    const std::size_t piece = static_cast<std::size_t>(std::min<std::uint64_t>(sizeof kZeros, room - at));
    if (!PWriteFully(journal_.Get(), kZeros, piece, static_cast<off_t>(at))) return false;
  }
  if (::fdatasync(journal_.Get()) != 0) return false;
  room_ = room;
  return true;
}

}  // namespace okikae::journal
