#include "files/old_bytes.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "failures/failures.h"

namespace okikae {

long FileBytes::ReadAt(char* buffer, std::size_t size, std::uint64_t offset) {
  for (;;) {
    const ssize_t got = ::pread(fd_, buffer, size, static_cast<off_t>(offset));
    if (got >= 0 || errno != EINTR) return got;
  }
}

namespace {

// Fills the buffer from `offset` as far as the source goes: fewer bytes
// than asked for only at its end.
std::size_t ReadPiece(const OldBytes& old, char* buffer, std::size_t size, std::uint64_t offset) {
  std::size_t done = 0;
  while (done < size) {
    const long got = old.source.ReadAt(buffer + done, size - done, offset + done);
    if (got < 0) throw EFReadError(old.path, EFReadError::Reason::ShortRead, errno);
    if (got == 0) break;
    done += static_cast<std::size_t>(got);
  }
  return done;
}

// One byte more than the load saw means the file grew since.
void RefuseGrown(const OldBytes& old, char* buffer) {
  const long got = old.source.ReadAt(buffer, 1, old.size);
  if (got < 0) throw EFReadError(old.path, EFReadError::Reason::ShortRead, errno);
  if (got > 0) throw EFChangedError(old.path);
}

}  // namespace

void ForEachPiece(const OldBytes& old, const PieceBuffer& pieces,
                  const std::function<void(TextView piece)>& on_piece) {
  char* const buffer = pieces.Data();
  const std::size_t buffer_size = pieces.Size();
  std::uint64_t offset = 0;
  while (offset < old.size) {
    const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(buffer_size, old.size - offset));
    const std::size_t got = ReadPiece(old, buffer, want, offset);
    if (got < want) throw EFChangedError(old.path);
    if (std::memchr(buffer, '\0', got) != nullptr) {
      throw EFReadError(old.path, EFReadError::Reason::HoldsNul);
    }
    on_piece(TextView(buffer, got));
    offset += got;
  }
  RefuseGrown(old, buffer);
}

}  // namespace okikae
