#pragma once
// A sink that writes what a stream makes into a file, from a position on,
// or into a pipe or a terminal where it stands: small pieces gather in a
// buffer, large ones go straight from the caller's bytes, so that long
// unchanged stretches are not copied once more on the way. Written by
// position, each mebibyte is handed to the disk at once, without waiting.
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <memory>

#include "text/text_sink.h"

namespace okikae {

// A write the sink could not make, with the system's reason.
struct SinkWriteFailed {
  int error;
};

class FileSink final : public TextSink {
 public:
  // Writes to `fd` from `offset` on (by position: the file's own offset is
  // left alone).
  FileSink(int fd, std::uint64_t offset = 0);
  // Writes to `fd` at its own offset with plain write(2): standard output,
  // whatever it is (a pipe, a terminal, a file it was redirected to), which
  // may not be written by position.
  static FileSink AtOwnOffset(int fd) { return FileSink(fd, 0, false); }
  FileSink(const FileSink&) = delete;
  FileSink& operator=(const FileSink&) = delete;

  // Throw SinkWriteFailed when a write fails.
  void Append(TextView bytes) override;
  void AppendCopies(TextView piece, std::size_t count) override;
  // Writes what is gathered; throws SinkWriteFailed.
  void Flush();

  // Bytes taken so far, written or gathered.
  std::uint64_t Taken() const { return offset_ + used_ - start_; }

 private:
  FileSink(int fd, std::uint64_t offset, bool by_position);
  void WriteOut(const char* data, std::size_t size);
  void StartWriteback();
  void Grow(std::size_t needed);

  int fd_;
  bool by_position_;
  std::uint64_t start_;
  std::uint64_t offset_;  // where the next write lands; by own offset, bytes written
  std::uint64_t not_started_ = 0;  // written bytes the disk was not yet asked to take
  std::unique_ptr<char[]> buffer_;
  std::size_t capacity_;  // grows up to a limit before the first write out
  std::size_t used_ = 0;
};

}  // namespace okikae
