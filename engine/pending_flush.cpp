#include "engine/pending_flush.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "engine/creation_mask.h"
#include "engine/failures.h"

namespace okikae {

PendingFlush::~PendingFlush() {
  for (const Entry& e : entries_) ::close(e.fd);
}

void PendingFlush::Remember(int fd) {
  struct stat st;
  if (::fstat(fd, &st) != 0) throw EWriteError();
  Remember(fd, st.st_dev);
}

void PendingFlush::Remember(int fd, dev_t device) {
  // A run touches few file systems; a linear look is cheaper than a map.
  for (const Entry& e : entries_) {
    if (e.device == device) return;
  }
  // Room first, so that a failed allocation cannot leak the handle.
  entries_.reserve(entries_.size() + 1);
  // A handle of our own, so the caller may close its file at once.
  const int own = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
  if (own < 0) throw EWriteError();
  entries_.push_back(Entry{device, own});
}

void PendingFlush::FlushAll() {
  bool lost = false;
  // Every file system is flushed and every handle closed, even after one
  // of them reported a loss.
  for (const Entry& e : entries_) {
    if (::syncfs(e.fd) != 0) lost = true;
    ::close(e.fd);
  }
  entries_.clear();
  if (lost) throw EWriteError();
}

mode_t PendingFlush::CreationMask() {
  if (!creation_mask_) creation_mask_ = ReadCreationMask();
  return *creation_mask_;
}

}  // namespace okikae
