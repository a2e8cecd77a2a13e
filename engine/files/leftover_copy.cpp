#include "files/leftover_copy.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "failures/failures.h"
#include "files/io_loops.h"
#include "files/state_folder.h"

namespace okikae {

namespace {

// The old content is compared a mebibyte at a time.
constexpr std::size_t kComparedPiece = std::size_t{1} << 20;

// `size` bytes of `fd` from `at`, zeros past its end (the old content as a
// longer file shows it); false with errno when a read fails.
bool ReadPadded(int fd, off_t at, std::size_t size, std::vector<char>& out) {
  out.assign(size, '\0');
  std::size_t got = 0;
  while (got < size) {
    const ssize_t n = ::pread(fd, out.data() + got, size - got, at + static_cast<off_t>(got));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  return true;
}

// How far from its start the file holds the new content, page by page, as
// the hashes tell it; false when the file cannot be read.
bool NewUpTo(int file, off_t length, const TornRecord& record, off_t& end) {
  std::vector<char> page;
  end = 0;
  for (std::size_t i = 0; i < record.pages.size(); ++i) {
    const auto from = static_cast<off_t>(i * kHashedPage);
    const off_t to = std::min<off_t>(from + static_cast<off_t>(kHashedPage), record.new_size);
    if (to > length) return true;
    if (!ReadPadded(file, from, static_cast<std::size_t>(to - from), page)) return false;
    if (PageHash(page.data(), page.size()) != record.pages[i]) return true;
    end = to;
  }
  return true;
}

// Whether the file holds the new content up to some point and the old one,
// padded with zeros to the file's length, after it: all that a write cut
// off between two pages can have left, at the length the old content had,
// the new one has, or the longer of the two (which the file takes first).
bool AsTheCutLeftIt(int file, off_t length, const LeftoverCopy& left) {
  const TornRecord& record = *left.record;
  if (left.size != record.old_size ||
      (length != record.old_size && length != record.new_size &&
       length != std::max(record.old_size, record.new_size))) {
    return false;
  }
  off_t at = 0;
  if (!NewUpTo(file, length, record, at)) return false;
  std::vector<char> now, old;
  while (at < length) {
    const auto size = static_cast<std::size_t>(
        std::min<off_t>(static_cast<off_t>(kComparedPiece), length - at));
    if (!ReadPadded(file, at, size, now) || !ReadPadded(left.copy.Get(), at, size, old) ||
        now != old) {
      return false;
    }
    at += static_cast<off_t>(size);
  }
  return true;
}

}  // namespace

std::optional<LeftoverCopy> OpenLeftoverCopy(const std::string& copy_path) {
  // Only a state folder that is the runner's alone holds copies to believe.
  UniqueFd folder;
  try {
    folder = OpenStateFolderFor(copy_path);
  } catch (const Exception&) {
    return std::nullopt;
  }
  const std::string name = copy_path.substr(copy_path.rfind('/') + 1);
  LeftoverCopy left;
  left.copy = UniqueFd(::openat(folder.Get(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  struct stat st;
  if (!left.copy.Valid() || ::fstat(left.copy.Get(), &st) != 0 || !S_ISREG(st.st_mode) ||
      st.st_uid != ::geteuid()) {
    return std::nullopt;
  }
  left.size = st.st_size;
  const UniqueFd beside(::openat(folder.Get(), (name + std::string(kCopyPathSuffix)).c_str(),
                                 O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  std::string text;
  if (beside.Valid() && ::fstat(beside.Get(), &st) == 0 && S_ISREG(st.st_mode) &&
      st.st_uid == ::geteuid() && ReadToEnd(beside.Get(), text)) {
    left.record = ReadTornRecord(text);
  }
  return left;
}

LeftoverMatch MatchLeftover(const LeftoverCopy& left, int file, const struct stat& seen) {
  if (!left.record) return LeftoverMatch::Unrecorded;
  if (!SameOrigin(left.record->origin, OriginOf(file, seen))) return LeftoverMatch::OtherFile;
  return AsTheCutLeftIt(file, seen.st_size, left) ? LeftoverMatch::AsCutLeft
                                                  : LeftoverMatch::ChangedSince;
}

LeftoverMatch MatchLeftover(const std::string& copy_path, int file, const struct stat& seen) {
  const std::optional<LeftoverCopy> left = OpenLeftoverCopy(copy_path);
  return left ? MatchLeftover(*left, file, seen) : LeftoverMatch::Unrecorded;
}

}  // namespace okikae
