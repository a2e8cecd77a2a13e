#include "files/io_loops.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <optional>

namespace okikae {

namespace {

// One system call moves at most this much on Linux anyway.
constexpr std::size_t kLargestChunk = 0x7ffff000;

std::size_t Chunk(std::size_t left) { return left < kLargestChunk ? left : kLargestChunk; }

// Has the system start writing the range (the whole file for 0, 0) to disk
// without waiting. Only a hint: where it is refused, the flush at the end of
// the run does the work.
void StartWriteback(int fd, off_t from, off_t length) {
  (void)::sync_file_range(fd, from, length, SYNC_FILE_RANGE_WRITE);
}

// The copy the kernel cannot make, through a buffer of our own; it starts
// the disk on each mebibyte as the kernel's copy does.
bool CopyThroughBuffer(int in, int out) {
  constexpr std::size_t kBufferSize = 1 << 17;
  const auto buffer = std::make_unique_for_overwrite<char[]>(kBufferSize);
  std::size_t not_started = 0;
  for (;;) {
    const ssize_t got = ::read(in, buffer.get(), kBufferSize);
    if (got == 0) return true;
    if (got < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (!WriteFully(out, buffer.get(), static_cast<std::size_t>(got))) return false;
    not_started += static_cast<std::size_t>(got);
    if (not_started >= kWritebackPiece) {
      StartWriteback(out, 0, 0);
      not_started = 0;
    }
  }
}

// The kernel cannot copy between these two (other file systems, an old
// kernel): the plain loop must do it.
bool KernelCopyUnsupported(int error) {
  return error == EXDEV || error == ENOSYS || error == EOPNOTSUPP || error == EINVAL;
}

}  // namespace

std::size_t ReadFully(int fd, char* buffer, std::size_t size) {
  std::size_t done = 0;
  errno = 0;
  while (done < size) {
    const ssize_t got = ::read(fd, buffer + done, Chunk(size - done));
    if (got == 0) break;
    if (got < 0) {
      if (errno == EINTR) continue;
      break;
    }
    done += static_cast<std::size_t>(got);
  }
  return done;
}

bool ReadToEnd(int fd, std::string& out) {
  constexpr std::size_t kChunk = 1 << 16;
  for (;;) {
    const std::size_t used = out.size();
    out.resize(used + kChunk);
    const std::size_t got = ReadFully(fd, out.data() + used, kChunk);
    out.resize(used + got);
    if (got < kChunk) return errno == 0;
  }
}

namespace {

// Writes every byte at the file's position, or from `offset` when it is set.
bool WriteAll(int fd, const char* data, std::size_t size, std::optional<off_t> offset) {
  while (size > 0) {
    const ssize_t put = offset ? ::pwrite(fd, data, Chunk(size), *offset)
                               : ::write(fd, data, Chunk(size));
    if (put < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    // A write that moves nothing would loop for ever: the device is full.
    if (put == 0) {
      errno = ENOSPC;
      return false;
    }
    data += put;
    size -= static_cast<std::size_t>(put);
    if (offset) *offset += put;
  }
  return true;
}

}  // namespace

bool WriteFully(int fd, const char* data, std::size_t size) {
  return WriteAll(fd, data, size, std::nullopt);
}

bool PWriteFully(int fd, const char* data, std::size_t size, off_t offset) {
  return WriteAll(fd, data, size, offset);
}

bool CopyToEnd(int in, int out) {
  bool copied_any = false;
  for (;;) {
    const ssize_t moved = ::copy_file_range(in, nullptr, out, nullptr, kWritebackPiece, 0);
    if (moved == 0) return true;
    if (moved > 0) {
      copied_any = true;
      // Whatever of the copy is not yet on its way to the disk: the piece just copied.
      if (static_cast<std::size_t>(moved) == kWritebackPiece) StartWriteback(out, 0, 0);
      continue;
    }
    if (errno == EINTR) continue;
    if (!copied_any && KernelCopyUnsupported(errno)) return CopyThroughBuffer(in, out);
    return false;
  }
}

}  // namespace okikae
