#include "removals_after_flush.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <optional>

#include "files/proc_fd.h"
#include "files/unique_fd.h"

namespace okikae::journal {

namespace {

constexpr std::size_t kRemovalsWaiting = 256;

}  // namespace

bool RemovalsAfterFlush::RemoveOnceFlushed(int folder, const std::string& name,
                                           const struct stat& seen) {
  // The folder is found again by its path when the copies are flushed, not
  // held open meanwhile: a run may not spend handles on it. The name goes
  // then only if it still holds the very old file.
  std::optional<std::string> path = KernelPathOf(folder);
  if (!path) return !FlushAndRemove() || ::syncfs(entry_) != 0;
  if (removals_.size() >= kRemovalsWaiting) (void)FlushAndRemove();
  removals_.push_back(Removal{std::move(*path), name, seen.st_dev, seen.st_ino});
  return true;
}

bool RemovalsAfterFlush::FlushAndRemove() {
  if (removals_.empty()) return true;
  const bool flushed = ::syncfs(entry_) == 0;
  const int error = errno;
  for (const Removal& removal : removals_) {
    if (!flushed) break;
    const UniqueFd folder(
        ::open(removal.folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat now;
    if (folder.Valid() &&
        ::fstatat(folder.Get(), removal.name.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 &&
        now.st_dev == removal.dev && now.st_ino == removal.ino) {
      (void)::unlinkat(folder.Get(), removal.name.c_str(), 0);
    }
  }
  removals_.clear();
  errno = error;
  return flushed;
}

}  // namespace okikae::journal
