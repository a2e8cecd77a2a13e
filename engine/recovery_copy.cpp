#include "engine/recovery_copy.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "engine/failures.h"
#include "engine/io_loops.h"

namespace okikae {

namespace {

constexpr mode_t kPrivate = 0700;

std::string HomeFolder() {
  if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/') return home;
  if (const passwd* entry = ::getpwuid(::geteuid()); entry != nullptr && entry->pw_dir[0] == '/') {
    return entry->pw_dir;
  }
  return {};
}

// Every missing folder on the way is made for the runner alone.
void MakeFolders(const std::string& path) {
  for (std::size_t slash = path.find('/', 1); ; slash = path.find('/', slash + 1)) {
    const std::string prefix = path.substr(0, slash);
    if (::mkdir(prefix.c_str(), kPrivate) != 0 && errno != EEXIST) return;
    if (slash == std::string::npos) return;
  }
}

// The state folder, held open; only one of the runner's own will do, so no
// other user can see or replace a copy.
UniqueFd OpenStateFolder() {
  const std::string path = StateFolderPath();
  if (path.empty()) return UniqueFd();
  MakeFolders(path);
  UniqueFd folder(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  struct stat st;
  if (!folder.Valid() || ::fstat(folder.Get(), &st) != 0 || st.st_uid != ::geteuid()) {
    return UniqueFd();
  }
  return folder;
}

// "/home/me/notes.txt" as one name: "%2Fhome%2Fme%2Fnotes.txt".
std::string Escaped(const std::string& origin) {
  std::string name;
  for (const char c : origin) {
    if (c == '/') name += "%2F";
    else if (c == '%') name += "%25";
    else name += c;
  }
  return name;
}

}  // namespace

std::string StateFolderPath() {
  if (const char* state = std::getenv("XDG_STATE_HOME"); state != nullptr && state[0] == '/') {
    return std::string(state) + "/okikae";
  }
  const std::string home = HomeFolder();
  return home.empty() ? home : home + "/.local/state/okikae";
}

RecoveryCopy::RecoveryCopy(int source, const std::string& origin, const std::string& path)
    : folder_(OpenStateFolder()) {
  if (!folder_.Valid()) throw EFCreateError(path);
  copy_.emplace(folder_.Get(), Escaped(origin), 0600);
  struct stat st;
  // The copy's name and content are on the disk before the file is touched.
  if (!copy_->Valid() || ::lseek(source, 0, SEEK_SET) != 0 || !CopyToEnd(source, copy_->Fd()) ||
      ::fstat(copy_->Fd(), &st) != 0 || ::fdatasync(copy_->Fd()) != 0 || !copy_->Seal() ||
      ::fsync(folder_.Get()) != 0) {
    throw EFCreateError(path, errno);
  }
  size_ = st.st_size;
  name_ = copy_->HiddenName();
}

RecoveryCopy::~RecoveryCopy() {
  if (kept_ && copy_) copy_->KeepHiddenName();
}

bool RecoveryCopy::CopyBack(int target) const {
  const UniqueFd copy(::openat(folder_.Get(), name_.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  return copy.Valid() && ::lseek(target, 0, SEEK_SET) == 0 && CopyToEnd(copy.Get(), target) &&
         ::ftruncate(target, size_) == 0 && ::fdatasync(target) == 0;
}

}  // namespace okikae
