/*
 * Finds, makes and checks the runner's private state folder, and defines the names of the copies
 * kept in it. OpenStateFolderFor returns an open folder or throws, so a caller never has to test
 * the descriptor. CopyStem writes a file's device and inode into the name, and IdentityInCopyName
 * reads them back once the hidden-name dot, tag and letters have been added around the stem.
 */
#include "files/state_folder.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdlib>

#include "failures/failures.h"

namespace okikae {

namespace {

constexpr mode_t kPrivate = 0700;
// Tag and letter count must match those in new_file.cpp, which makes the hidden names; otherwise
// leftover copies are no longer recognised.
constexpr std::string_view kCopyTag = ".okikae-";
constexpr std::size_t kRandomLetters = 12;
// Room for the hidden name's dot, tag and letters and for kCopyPathSuffix
// within the 255 bytes of a name.
constexpr std::size_t kLongestStem = 255 - 1 - kCopyTag.size() - kRandomLetters - 5;

std::string HomeFolder() {
  if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/') return home;
  if (const passwd* entry = ::getpwuid(::geteuid()); entry != nullptr && entry->pw_dir[0] == '/') {
    return entry->pw_dir;
  }
  return {};
}

// Every missing folder on the way is made for the runner alone. Returns why
// one could not be made (0 when none failed), the better reason when the
// folder then cannot be opened.
int MakeFolders(const std::string& path) {
  // For "/a/b/c" this makes "/a", "/a/b", then "/a/b/c"; the search starts at 1 to skip the root's
  // slash.
  for (std::size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
    const std::string prefix = path.substr(0, slash);
    if (::mkdir(prefix.c_str(), kPrivate) != 0 && errno != EEXIST) return errno;
    if (slash == std::string::npos) return 0;
  }
}

[[noreturn]] void Refuse(const std::string& path, Why why, const std::string& folder,
                         int error = 0) {
  throw Explained(EFCreateError(path, error), why, folder);
}

// A name cut to `room` bytes, never inside a UTF-8 character.
std::string_view CutName(std::string_view name, std::size_t room) {
  if (name.size() <= room) return name;
  // name[end] is the first byte left out. While it is a continuation byte the cut would split a
  // character, so it moves back: "abcé" (5 bytes) with room for 4 becomes "abc".
  std::size_t end = room;
  while (end > 0 && (static_cast<unsigned char>(name[end]) & 0xC0) == 0x80) --end;
  return name.substr(0, end);
}

template <class Number>
bool ParseNumber(std::string_view& text, char end, Number& out) {
  // Takes the digits before `end` and drops them with the separator; on failure `text` stays as it
  // was. An empty number, or one followed by anything but `end`, is refused.
  const auto stop = text.find(end);
  if (stop == 0 || stop == std::string_view::npos) return false;
  const auto result = std::from_chars(text.data(), text.data() + stop, out);
  if (result.ec != std::errc() || result.ptr != text.data() + stop) return false;
  text.remove_prefix(stop + 1);
  return true;
}

bool EndsWithCopyTag(std::string_view name) {
  if (name.size() < kCopyTag.size() + kRandomLetters) return false;
  const std::string_view tail = name.substr(name.size() - kRandomLetters - kCopyTag.size());
  if (tail.substr(0, kCopyTag.size()) != kCopyTag) return false;
  for (const char c : tail.substr(kCopyTag.size())) {
    if (!((c >= 'a' && c <= 'z') || (c >= '2' && c <= '7'))) return false;
  }
  return true;
}

}  // namespace

std::string StateFolderPath() {
  if (const char* state = std::getenv("XDG_STATE_HOME"); state != nullptr && state[0] == '/') {
    return std::string(state) + "/okikae";
  }
  const std::string home = HomeFolder();
  return home.empty() ? home : home + "/.local/state/okikae";
}

UniqueFd OpenStateFolderFor(const std::string& path) {
  const std::string folder_path = StateFolderPath();
  if (folder_path.empty()) Refuse(path, Why::NoStateFolder, folder_path);
  const int not_made = MakeFolders(folder_path);
  UniqueFd folder(::open(folder_path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!folder.Valid()) {
    // If mkdir failed with EACCES, open only says ENOENT; the earlier error tells why the folder
    // is missing.
    const int error = errno == ENOENT && not_made != 0 ? not_made : errno;
    if (error == ELOOP || error == ENOTDIR) Refuse(path, Why::StateFolderNotFolder, folder_path);
    Refuse(path, Why::StateFolderUnusable, folder_path, error);
  }
  // Owner and mode are read from the open descriptor, so they belong to the very folder returned,
  // whatever the path names by then. Mode 0700 passes, 0750 is refused.
  struct stat st;
  if (::fstat(folder.Get(), &st) != 0) Refuse(path, Why::StateFolderUnusable, folder_path, errno);
  if (st.st_uid != ::geteuid()) Refuse(path, Why::StateFolderNotOwn, folder_path);
  if ((st.st_mode & 077) != 0) Refuse(path, Why::StateFolderOpen, folder_path);
  return folder;
}

// Device 2049, inode 131 and "notes.txt" give "2049-131.notes.txt". Two 64-bit numbers and their
// separators take at most 42 of the 229 bytes, so the room left for the name cannot wrap below
// zero.
std::string CopyStem(dev_t dev, ino_t ino, std::string_view name) {
  std::string stem = std::to_string(dev) + "-" + std::to_string(ino) + ".";
  stem += CutName(name, kLongestStem - stem.size());
  return stem;
}

std::optional<CopiedIdentity> IdentityInCopyName(std::string_view name) {
  if (name.empty() || name[0] != '.' || !EndsWithCopyTag(name)) return std::nullopt;
  name.remove_prefix(1);
  CopiedIdentity identity{};
  if (!ParseNumber(name, '-', identity.dev) || !ParseNumber(name, '.', identity.ino)) {
    return std::nullopt;
  }
  return identity;
}

}  // namespace okikae
