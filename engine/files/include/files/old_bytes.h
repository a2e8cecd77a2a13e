#pragma once
// The old content a save makes the new one from, read in pieces: the loaded
// file itself, or in place the copy of it on the disk. Positions are 64-bit
// throughout; a file may be larger than memory.
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "text/text.h"

namespace okikae {

// Where old bytes come from: a file, or in tests bytes made up as they are read.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // Reads up to `size` bytes from `offset`: the number read, 0 at the end,
  // -1 with errno on failure.
  virtual long ReadAt(char* buffer, std::size_t size, std::uint64_t offset) = 0;
  // Whether a read that returns fewer bytes than asked for has met the end,
  // so that no read is needed to find it.
  virtual bool ShortReadMeansEnd() const { return false; }
};

// A file open for reading, read by position (its offset is left alone).
class FileBytes final : public ByteSource {
 public:
  explicit FileBytes(int fd) : fd_(fd) {}
  long ReadAt(char* buffer, std::size_t size, std::uint64_t offset) override;
  // A regular file's read stops short only at its end (or just before a
  // failure, which the next read reports).
  bool ShortReadMeansEnd() const override { return true; }

 private:
  int fd_;
};

// The old content: where it is read from, how many bytes it had when it
// was loaded, and the listed path that failures name.
struct OldBytes {
  ByteSource& source;
  std::uint64_t size;
  const std::string& path;
};

// The buffer old bytes are read into, kept from file to file: fresh memory
// costs a page fault for every page, each time.
class PieceBuffer {
 public:
  // A mebibyte: large enough that a read's cost is spread over many bytes,
  // small enough to stay near the processor.
  static constexpr std::size_t kDefaultSize = std::size_t{1} << 20;
  explicit PieceBuffer(std::size_t size = kDefaultSize)
      : data_(std::make_unique_for_overwrite<char[]>(size)), size_(size) {}
  char* Data() const { return data_.get(); }
  std::size_t Size() const { return size_; }

 private:
  std::unique_ptr<char[]> data_;
  std::size_t size_;
};

// Calls on_piece(piece) for the old content in order, a piece at most
// `buffer_size` bytes at a time, each valid only during its call.
// Throws EFChangedError when the content is not `size` bytes long (cut short
// or grown since the load), EFReadError (Reason::HoldsNul) when it holds a
// NUL byte, EFReadError (Reason::ShortRead) when a read fails.
void ForEachPiece(const OldBytes& old, const PieceBuffer& buffer,
                  const std::function<void(TextView piece)>& on_piece);

}  // namespace okikae
