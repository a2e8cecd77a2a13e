#include "files/file_sink.h"

#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "files/io_loops.h"

namespace okikae {

namespace {

// Small enough to stay in the processor's cache between two writes.
constexpr std::size_t kBufferSize = std::size_t{128} << 10;
// Where the buffer starts: most files are small, and a large buffer taken
// and given back for each of them costs the heap more than the file.
constexpr std::size_t kFirstBufferSize = std::size_t{4} << 10;
// From this size a stretch is written from where it lies.
constexpr std::size_t kWrittenDirectly = std::size_t{32} << 10;

}  // namespace

FileSink::FileSink(int fd, std::uint64_t offset) : FileSink(fd, offset, true) {}

FileSink::FileSink(int fd, std::uint64_t offset, bool by_position)
    : fd_(fd), by_position_(by_position), start_(offset), offset_(offset),
      buffer_(std::make_unique_for_overwrite<char[]>(kFirstBufferSize)),
      capacity_(kFirstBufferSize) {}

void FileSink::Append(TextView bytes) {
  if (bytes.size() >= kWrittenDirectly) {
    Flush();
    WriteOut(bytes.data(), bytes.size());
    return;
  }
  if (used_ + bytes.size() > capacity_) Grow(used_ + bytes.size());
  if (used_ + bytes.size() > capacity_) Flush();
  std::memcpy(buffer_.get() + used_, bytes.data(), bytes.size());
  used_ += bytes.size();
}

void FileSink::AppendCopies(TextView piece, std::size_t count) {
  // Copies go to the buffer a bufferful at a time.
  for (std::size_t i = 0; i < count; ++i) Append(piece);
}

// Grows towards kBufferSize before anything is written out, so that a
// content that fits the full buffer still goes in one write.
void FileSink::Grow(std::size_t needed) {
  if (capacity_ >= kBufferSize) return;
  const std::size_t capacity = std::min(kBufferSize, std::max(capacity_ * 4, needed));
  auto grown = std::make_unique_for_overwrite<char[]>(capacity);
  std::memcpy(grown.get(), buffer_.get(), used_);
  buffer_ = std::move(grown);
  capacity_ = capacity;
}

void FileSink::Flush() {
  if (used_ == 0) return;
  WriteOut(buffer_.get(), used_);
  used_ = 0;
}

void FileSink::WriteOut(const char* data, std::size_t size) {
  // A large stretch goes a mebibyte at a time, so that the disk starts on
  // the first while the rest is still being copied.
  while (size > 0) {
    const std::size_t piece = size < kWritebackPiece ? size : kWritebackPiece;
    const bool written = by_position_
                             ? PWriteFully(fd_, data, piece, static_cast<off_t>(offset_))
                             : WriteFully(fd_, data, piece);
    if (!written) throw SinkWriteFailed{errno};
    offset_ += piece;
    not_started_ += piece;
    data += piece;
    size -= piece;
    if (not_started_ >= kWritebackPiece) StartWriteback();
  }
}

void FileSink::StartWriteback() {
  // Only a hint: where it is refused, the flush at the end does the work. A
  // pipe or a terminal has no disk, and whoever reads a redirected standard
  // output flushes it when they like.
  if (by_position_) {
    (void)::sync_file_range(fd_, static_cast<off_t>(offset_ - not_started_),
                            static_cast<off_t>(not_started_), SYNC_FILE_RANGE_WRITE);
  }
  not_started_ = 0;
}

}  // namespace okikae
