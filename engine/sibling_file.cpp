#include "engine/sibling_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace okikae {

namespace {

constexpr char kTag[] = ".okikae-tmp";
// Stale files left by a killed process are passed over, a few at most.
constexpr int kAttempts = 16;

std::string FolderOf(const std::string& path) {
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string NameOf(const std::string& path) {
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// ".name.okikae-tmp", then ".name.okikae-tmp1", ...; a name too long for the
// file system gives way to one that no longer holds the target's name.
std::string Candidate(const std::string& target, int attempt, bool short_form) {
  std::string name = FolderOf(target);
  name += '.';
  if (short_form) {
    name += std::to_string(::getpid());
  } else {
    name += NameOf(target);
  }
  name += kTag;
  if (attempt > 0) name += std::to_string(attempt);
  return name;
}

}  // namespace

SiblingFile::SiblingFile(const std::string& target, mode_t mode) : target_(target) {
  bool short_form = false;
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    if (TryCreate(Candidate(target, attempt, short_form), mode)) return;
    if (error_ == ENAMETOOLONG && !short_form) {
      short_form = true;
      attempt = -1;
      continue;
    }
    if (error_ != EEXIST) return;
  }
}

SiblingFile::~SiblingFile() {
  if (!placed_) Discard();
}

bool SiblingFile::TryCreate(const std::string& candidate, mode_t mode) {
  const int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, mode);
  if (fd < 0) {
    error_ = errno;
    return false;
  }
  fd_ = UniqueFd(fd);
  path_ = candidate;
  error_ = 0;
  return true;
}

bool SiblingFile::ReplaceTarget() {
  // A failing close can report a write that never reached the disk.
  if (fd_.Close() != 0 || ::rename(path_.c_str(), target_.c_str()) != 0) {
    const int error = errno;
    Discard();
    errno = error;
    return false;
  }
  placed_ = true;
  return true;
}

void SiblingFile::Discard() {
  fd_.Close();
  if (!path_.empty()) ::unlink(path_.c_str());
  path_.clear();
}

}  // namespace okikae
