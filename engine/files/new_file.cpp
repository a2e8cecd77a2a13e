#include "files/new_file.h"

#include <fcntl.h>
#include <linux/limits.h>
#include <stdio.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "files/proc_fd.h"
#include "files/random_pool.h"

namespace okikae {

namespace {

constexpr std::string_view kTag = ".okikae-";
// 60 bits drawn afresh for every name (from the thread's pool of random
// bytes, never twice): no other program can guess one.
constexpr std::size_t kRandomLetters = 12;
constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyz234567";

// The file system cannot make a file without a name (an old kernel takes
// O_TMPFILE for a folder open, some file systems refuse it).
bool UnnamedUnsupported(int error) {
  return error == EOPNOTSUPP || error == EISDIR || error == EINVAL;
}

}  // namespace

bool IsHiddenName(std::string_view name) {
  return !name.empty() && name[0] == '.' && name.find(kTag) != std::string_view::npos;
}

NewFile::NewFile(int folder, std::string_view name, mode_t mode) : NewFile(folder, name, mode, mode) {}

NewFile::NewFile(int folder, std::string_view name, mode_t mode, mode_t unnamed_mode)
    : folder_(folder), name_(name),
      short_names_(name.size() + 1 + kTag.size() + kRandomLetters > NAME_MAX) {
  if (MakeUnnamed(unnamed_mode)) return;
  if (UnnamedUnsupported(error_)) MakeNamed(mode);
}

NewFile::~NewFile() {
  fd_.Close();
  // A displaced former occupant stays: only its caller knows what it is.
  if (hidden_ && !placed_) ::unlinkat(folder_, hidden_->c_str(), 0);
}

const std::string& NewFile::HiddenName() const noexcept {
  static const std::string kNone;
  return hidden_ ? *hidden_ : kNone;
}

std::string NewFile::DrawHiddenName() const {
  unsigned char bits[kRandomLetters];
  DrawRandomBytes(bits, sizeof bits);
  std::string hidden;
  if (!short_names_) hidden.append(".").append(name_);
  hidden.append(kTag);
  for (unsigned char b : bits) hidden += kLetters[b % 32];
  return hidden;
}

bool NewFile::MakeUnnamed(mode_t mode) {
  const int fd = ::openat(folder_, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, mode);
  if (fd < 0) {
    error_ = errno;
    return false;
  }
  fd_ = UniqueFd(fd);
  unnamed_ = true;
  error_ = 0;
  return true;
}

bool NewFile::MakeNamed(mode_t mode) {
  constexpr int kFlags = O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY;
  for (;;) {
    std::string candidate = DrawHiddenName();
    const int fd = ::openat(folder_, candidate.c_str(), kFlags, mode);
    if (fd >= 0) {
      fd_ = UniqueFd(fd);
      hidden_ = std::make_unique<std::string>(std::move(candidate));
      error_ = 0;
      return true;
    }
    error_ = errno;
    if (error_ == ENAMETOOLONG && !short_names_) {
      short_names_ = true;
      continue;
    }
    // Taken, by a stale file or by another program: another draw.
    if (error_ != EEXIST) return false;
  }
}

// A name for the nameless file. Through /proc anyone may link it; the
// descriptor itself, only a holder of CAP_DAC_READ_SEARCH or (since Linux
// 6.10) the file's maker, but without the walk through /proc. A kernel that
// refuses a way answers ENOENT, and the other is tried.
bool NewFile::LinkUnnamed() {
  const std::string proc_path = ProcPathOf(fd_.Get());
  const auto by_proc = [&](const std::string& name) {
    return ::linkat(AT_FDCWD, proc_path.c_str(), folder_, name.c_str(), AT_SYMLINK_FOLLOW);
  };
  const auto by_descriptor = [&](const std::string& name) {
    return ::linkat(fd_.Get(), "", folder_, name.c_str(), AT_EMPTY_PATH);
  };
  for (;;) {
    std::string candidate = DrawHiddenName();
    int done = descriptor_first_ ? by_descriptor(candidate) : by_proc(candidate);
    if (done != 0 && errno == ENOENT) {
      done = descriptor_first_ ? by_proc(candidate) : by_descriptor(candidate);
    }
    if (done == 0) {
      hidden_ = std::make_unique<std::string>(std::move(candidate));
      return true;
    }
    if (errno == ENAMETOOLONG && !short_names_) {
      short_names_ = true;
      continue;
    }
    if (errno != EEXIST) return false;
  }
}

bool NewFile::Seal() {
  if (unnamed_ && !hidden_ && !LinkUnnamed()) return false;
  // A failing close can report a write that never reached the disk.
  return fd_.Close() == 0;
}

bool NewFile::Replace(std::string_view name) {
  if (!Seal()) return false;
  const std::string target(name);
  if (::renameat(folder_, HiddenName().c_str(), folder_, target.c_str()) != 0) return false;
  hidden_.reset();
  return true;
}

bool NewFile::Exchange(std::string_view name) {
  if (!Seal()) return false;
  const std::string target(name);
  // The file's name first: a watcher is told "NAME moved to HIDDEN", then
  // "HIDDEN moved to NAME", so its last word on the file is that it is there.
  if (::renameat2(folder_, target.c_str(), folder_, HiddenName().c_str(), RENAME_EXCHANGE) != 0) {
    return false;
  }
  placed_ = true;
  return true;
}

bool NewFile::SwapBack(std::string_view name) {
  const std::string target(name);
  if (::renameat2(folder_, target.c_str(), folder_, HiddenName().c_str(), RENAME_EXCHANGE) != 0) {
    return false;
  }
  placed_ = false;
  return true;
}

bool NewFile::RemoveDisplaced() {
  if (::unlinkat(folder_, HiddenName().c_str(), 0) != 0) return false;
  hidden_.reset();
  return true;
}

}  // namespace okikae
