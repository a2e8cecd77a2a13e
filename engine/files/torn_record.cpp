/*
 * Ties a file to who it is and what it holds, as text that can be read back later. OriginOf
 * gathers the identity from an open descriptor and SameOrigin compares two of them. PageHasher
 * turns a stream of bytes into one hash per kHashedPage bytes. TornRecordText writes origin, sizes
 * and hashes as lines, and ReadTornRecord takes them back in the same order, so a change to one
 * needs the same change in the other.
 */
#include "files/torn_record.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>

#include <algorithm>
#include <charconv>
#include <cstring>

namespace okikae {

namespace {

// The leading line break makes the reader match the head only at the start of a line.
// TornRecordText leaves it out, so the text put before a record has to end with one.
constexpr std::string_view kRecordHead = "\nokikae-torn 1\n";

std::string Told(const std::optional<std::int64_t>& value) {
  return value ? std::to_string(*value) : std::string("-");
}

// The next word of `text`, up to a space or the line's end.
std::string_view NextWord(std::string_view& text) {
  const auto end = text.find_first_of(" \n");
  const std::string_view word = text.substr(0, end);
  // Takes away one separator only: two spaces in a row give an empty word, which ReadWord refuses.
  text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
  return word;
}

// The number must fill the whole word: "12x" stops early and fails, as does a value too large for
// `out`.
template <class Number>
bool ReadWord(std::string_view& text, Number& out) {
  const std::string_view word = NextWord(text);
  const auto [stop, error] = std::from_chars(word.data(), word.data() + word.size(), out);
  return !word.empty() && error == std::errc() && stop == word.data() + word.size();
}

template <class Number>
bool ReadMaybe(std::string_view& text, std::optional<Number>& out) {
  // The separator is part of the test so that a negative number such as "-5" still goes to
  // ReadWord.
  if (text.starts_with("- ") || text.starts_with("-\n")) {
    text.remove_prefix(2);
    out.reset();
    return true;
  }
  Number value{};
  if (!ReadWord(text, value)) return false;
  out = value;
  return true;
}

bool ReadOrigin(std::string_view& text, FileOrigin& origin) {
  std::uint64_t dev = 0, ino = 0;
  std::optional<std::int64_t> nanoseconds;
  if (NextWord(text) != "origin" || !ReadWord(text, dev) || !ReadWord(text, ino) ||
      !ReadMaybe(text, origin.generation) || !ReadMaybe(text, origin.birth_seconds) ||
      !ReadMaybe(text, nanoseconds) || !ReadWord(text, origin.uid) || !ReadWord(text, origin.gid)) {
    return false;
  }
  origin.dev = static_cast<dev_t>(dev);
  origin.ino = static_cast<ino_t>(ino);
  origin.birth_nanoseconds = static_cast<std::uint32_t>(nanoseconds.value_or(0));
  return true;
}

}  // namespace

FileOrigin OriginOf(int fd, const struct stat& st) {
  FileOrigin origin;
  origin.dev = st.st_dev;
  origin.ino = st.st_ino;
  origin.uid = st.st_uid;
  origin.gid = st.st_gid;
  // The kernel writes an int where the file system keeps one (ext4 does).
  long generation = 0;
  if (::ioctl(fd, FS_IOC_GETVERSION, &generation) == 0) {
    origin.generation = static_cast<std::uint32_t>(generation);
  }
  struct statx sx;
  // The call can succeed on a file system that keeps no birth time; only the returned mask tells
  // whether the field was filled.
  if (::statx(fd, "", AT_EMPTY_PATH | AT_STATX_SYNC_AS_STAT, STATX_BTIME, &sx) == 0 &&
      (sx.stx_mask & STATX_BTIME) != 0) {
    origin.birth_seconds = sx.stx_btime.tv_sec;
    origin.birth_nanoseconds = sx.stx_btime.tv_nsec;
  }
  return origin;
}

// An absent generation or birth time equals only another absent one, so a value known on one side
// alone makes the origins differ.
bool SameOrigin(const FileOrigin& recorded, const FileOrigin& now) {
  return recorded.dev == now.dev && recorded.ino == now.ino && recorded.uid == now.uid &&
         recorded.gid == now.gid && recorded.generation == now.generation &&
         recorded.birth_seconds == now.birth_seconds &&
         recorded.birth_nanoseconds == now.birth_nanoseconds;
}

// With device 2049, inode 77, no generation, no birth time and ids 1000, the second line is
// "origin 2049 77 - - - 1000 1000".
std::string TornRecordText(const TornRecord& record) {
  const FileOrigin& o = record.origin;
  std::string text(kRecordHead.substr(1));
  text += "origin " + std::to_string(o.dev) + " " + std::to_string(o.ino) + " " +
          Told(o.generation ? std::optional<std::int64_t>(*o.generation) : std::nullopt) + " " +
          Told(o.birth_seconds) + " " +
          (o.birth_seconds ? std::to_string(o.birth_nanoseconds) : std::string("-")) + " " +
          std::to_string(o.uid) + " " + std::to_string(o.gid) + "\n";
  text += "sizes " + std::to_string(record.old_size) + " " + std::to_string(record.new_size) + "\n";
  text += "pages " + std::to_string(record.pages.size()) + "\n";
  char hex[17];
  for (const std::uint64_t page : record.pages) {
    // 64 bits take at most 16 hex digits; to_chars writes no terminator, hence the append up to
    // `end`.
    const auto end = std::to_chars(hex, hex + 16, page, 16).ptr;
    text.append(hex, end).push_back('\n');
  }
  return text;
}

std::optional<TornRecord> ReadTornRecord(std::string_view text) {
  // The last head: a path may hold anything, but the record comes after it.
  const auto head = text.rfind(kRecordHead);
  if (head == std::string_view::npos) return std::nullopt;
  text.remove_prefix(head + kRecordHead.size());
  TornRecord record;
  std::size_t count = 0;
  // The page count must be the new size rounded up to whole pages: 0 bytes need 0 hashes,
  // kHashedPage + 1 bytes need 2.
  if (!ReadOrigin(text, record.origin) || NextWord(text) != "sizes" ||
      !ReadWord(text, record.old_size) || !ReadWord(text, record.new_size) ||
      NextWord(text) != "pages" || !ReadWord(text, count) ||
      count != (static_cast<std::uint64_t>(record.new_size) + kHashedPage - 1) / kHashedPage) {
    return std::nullopt;
  }
  record.pages.resize(count);
  for (std::uint64_t& page : record.pages) {
    const std::string_view word = NextWord(text);
    const auto [stop, error] = std::from_chars(word.data(), word.data() + word.size(), page, 16);
    if (word.empty() || error != std::errc() || stop != word.data() + word.size()) {
      return std::nullopt;
    }
  }
  // Anything left after the last hash refuses the whole record.
  if (!text.empty()) return std::nullopt;
  return record;
}

std::uint64_t PageHash(const char* bytes, std::size_t size) {
  // The size goes into the seed because the tail is padded with zeros: "a" and "a" followed by a
  // zero byte would otherwise hash alike.
  std::uint64_t hash = 0x9E3779B97F4A7C15ULL ^ size;
  std::size_t at = 0;
  for (; at + 8 <= size; at += 8) {
    std::uint64_t word;
    std::memcpy(&word, bytes + at, 8);
    hash = (hash ^ word) * 0xFF51AFD7ED558CCDULL;
    hash ^= hash >> 29;
  }
  std::uint64_t rest = 0;
  std::memcpy(&rest, bytes + at, size - at);
  hash = (hash ^ rest) * 0xC4CEB9FE1A85EC53ULL;
  return hash ^ (hash >> 32);
}

void PageHasher::Append(TextView bytes) {
  bytes_ += bytes.size();
  while (!bytes.empty()) {
    // Whole pages are hashed without a copy, but only when no partial page waits; otherwise the
    // page boundaries would depend on how the bytes were split between calls.
    if (page_.empty() && bytes.size() >= kHashedPage) {
      pages_.push_back(PageHash(bytes.data(), kHashedPage));
      bytes.remove_prefix(kHashedPage);
      continue;
    }
    const std::size_t taken = std::min(bytes.size(), kHashedPage - page_.size());
    page_.append(bytes.data(), taken);
    bytes.remove_prefix(taken);
    if (page_.size() == kHashedPage) {
      pages_.push_back(PageHash(page_.data(), page_.size()));
      page_.clear();
    }
  }
}

// The unfinished page is hashed into the copy alone, so Append may go on afterwards.
std::vector<std::uint64_t> PageHasher::Pages() const {
  std::vector<std::uint64_t> pages = pages_;
  if (!page_.empty()) pages.push_back(PageHash(page_.data(), page_.size()));
  return pages;
}

}  // namespace okikae
