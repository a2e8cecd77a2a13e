/*
 * Tells whether a file operation is made for the one listed file, by the names it uses and the
 * descriptors it touches. The shim asks IsFor first; Opened then marks the descriptor a matching
 * open returned, and Closing unmarks it just before the real close. The marks are shared by all
 * threads, while being on the file is kept per thread.
 */
#include "file_calls.h"

#include <fcntl.h>
#include <stdlib.h>
#include <string.h>

#include <atomic>

namespace okikae::cli {

namespace {

constexpr int kMostDescriptors = 65536;

std::atomic<bool> g_the_files[kMostDescriptors];  // by descriptor
thread_local bool t_on_the_file = false;

constexpr const char kProcFd[] = "/proc/self/fd/";

}  // namespace

FileCalls::FileCalls() : name_(getenv("OKIKAE_SHIM_FILE")) {}

bool FileCalls::Names(const char* path) const {
  if (path == nullptr || *path == '\0') return false;
  const char* slash = strrchr(path, '/');
  if (HoldsAName(slash != nullptr ? slash + 1 : path)) return true;
  if (strncmp(path, kProcFd, sizeof kProcFd - 1) != 0) return false;
  return IsTheFiles(static_cast<int>(strtol(path + sizeof kProcFd - 1, nullptr, 10)));
}

// Needs Watching() to be true, as a null name_ would be read here. Given "a:b", it looks for "a",
// then steps past the colon and looks for "b".
bool FileCalls::HoldsAName(const char* part) const {
  for (const char* name = name_; *name != '\0';) {
    const char* end = strchrnul(name, ':');
    if (memmem(part, strlen(part), name, static_cast<size_t>(end - name)) != nullptr) return true;
    name = *end == ':' ? end + 1 : end;
  }
  return false;
}

bool FileCalls::IsTheFiles(int fd) const {
  return fd >= 0 && fd < kMostDescriptors && g_the_files[fd].load();
}

bool FileCalls::IsFor(const FileCallSubject& subject) const {
  const bool named = Names(subject.path) || Names(subject.to_path);
  if ((subject.open_flags & O_PATH) != 0) t_on_the_file = named;
  // O_TMPFILE includes O_DIRECTORY's bit on Linux, so the whole mask is compared; otherwise a
  // plain folder open would match.
  if ((subject.open_flags & O_TMPFILE) == O_TMPFILE && t_on_the_file) return true;
  return named || IsTheFiles(subject.fd) || IsTheFiles(subject.dir) || IsTheFiles(subject.to_dir);
}

void FileCalls::Opened(int fd) const {
  if (fd >= 0 && fd < kMostDescriptors) g_the_files[fd] = true;
}

void FileCalls::Closing(int fd) const {
  if (fd >= 0 && fd < kMostDescriptors) g_the_files[fd] = false;
}

const FileCalls& TheFileCalls() {
  static const FileCalls calls;
  return calls;
}

}  // namespace okikae::cli
