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
// than asked for only at its end. Where `end_at` bytes are enough and the
// source says a short read meets its end, a read that stops there ends it.
std::size_t ReadPiece(const OldBytes& old, char* buffer, std::size_t size, std::uint64_t offset,
                      std::size_t end_at) {
  std::size_t done = 0;
  while (done < size) {
    const long got = old.source.ReadAt(buffer + done, size - done, offset + done);
    if (got < 0) throw EFReadError(old.path, EFReadError::Reason::ShortRead, errno);
    if (got == 0) break;
    done += static_cast<std::size_t>(got);
    if (done == end_at && old.source.ShortReadMeansEnd()) break;
  }
  return done;
}

}  // namespace

// The last piece is read asking for one byte more than the load saw (the
// buffer keeps room for it): a file that grew shows it in that same read,
// and no read is made only to find the end.
void ForEachPiece(const OldBytes& old, const PieceBuffer& pieces,
                  const std::function<void(TextView piece)>& on_piece) {
  char* const buffer = pieces.Data();
  const std::size_t buffer_size = pieces.Size();
  std::uint64_t offset = 0;
  for (;;) {
    const std::uint64_t left = old.size - offset;
    const bool last = left < buffer_size;
    const std::size_t want = last ? static_cast<std::size_t>(left) : buffer_size;
    const std::size_t got =
        ReadPiece(old, buffer, last ? want + 1 : want, offset, last ? want : buffer_size + 1);
    // Fewer: cut short since the load; more: grown.
    if (got != want) throw EFChangedError(old.path);
    if (std::memchr(buffer, '\0', got) != nullptr) {
      throw EFReadError(old.path, EFReadError::Reason::HoldsNul);
    }
    if (got > 0) on_piece(TextView(buffer, got));
    if (last) return;
    offset += got;
  }
}

}  // namespace okikae
