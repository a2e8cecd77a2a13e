#include "engine/pending_flush.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "engine/failures.h"

namespace okikae {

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
  // A handle of our own, so the caller may close its file at once.
  UniqueFd own(::fcntl(fd, F_DUPFD_CLOEXEC, 0));
  if (!own.Valid()) throw EWriteError();
  entries_.push_back(Entry{device, std::move(own)});
}

void PendingFlush::CloseRemoved(UniqueFd old_file) { closer_.Close(std::move(old_file)); }

void PendingFlush::FlushAll() {
  closer_.Drain();
  bool lost = false;
  // Every file system is flushed, even after one of them reported a loss.
  for (const Entry& e : entries_) {
    if (::syncfs(e.handle.Get()) != 0) lost = true;
  }
  entries_.clear();
  if (lost) throw EWriteError();
}

}  // namespace okikae
