#include "files/pending_flush.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <utility>

#include "files/descriptor_shares.h"
#include "files/proc_fd.h"
#include "failures/failures.h"

namespace okikae {

PendingFlush::PendingFlush() : PendingFlush(SharesOfOpenFileLimit().flush_handles) {}

PendingFlush::PendingFlush(std::size_t most_handles)
    : most_handles_(std::max<std::size_t>(most_handles, 1)) {}

void PendingFlush::Remember(int fd) {
  struct stat st;
  if (::fstat(fd, &st) != 0) throw EWriteError();
  Remember(fd, st.st_dev);
}

void PendingFlush::Remember(int fd, dev_t device) {
  // A run touches few file systems; a linear look is cheaper than a map.
  const auto known = std::find_if(entries_.begin(), entries_.end(),
                                  [device](const Entry& e) { return e.device == device; });
  if (known != entries_.end()) {
    // Written to last: the last to be let go.
    std::rotate(known, known + 1, entries_.end());
    return;
  }
  if (entries_.size() >= most_handles_) LetGoOfOldest();
  // A handle of our own, so the caller may close its file at once.
  UniqueFd own(::fcntl(fd, F_DUPFD_CLOEXEC, 0));
  if (!own.Valid()) throw EWriteError();
  entries_.push_back(Entry{device, std::move(own)});
}

void PendingFlush::LetGoOfOldest() {
  // Its handle is the one that has seen every write since it was opened: a
  // loss is asked for now, before a new handle would miss it.
  Flush(entries_.front());
  entries_.erase(entries_.begin());
}

void PendingFlush::Flush(const Entry& e) {
  if (::syncfs(e.handle.Get()) == 0 || lost_) return;
  const int error = errno;
  lost_ = Loss{KernelPathOf(e.handle.Get()).value_or(std::string()), error};
}

void PendingFlush::CloseRemoved(UniqueFd old_file) { closer_.Close(std::move(old_file)); }

void PendingFlush::FlushAll() {
  closer_.Drain();
  // Every file system is flushed, even after one of them reported a loss.
  for (const Entry& e : entries_) Flush(e);
  entries_.clear();
  const std::optional<Loss> lost = std::exchange(lost_, std::nullopt);
  if (!lost) return;
  if (lost->where.empty()) throw EWriteError({}, lost->error);
  throw Explained(EWriteError(lost->where, lost->error), Why::NotFlushed);
}

}  // namespace okikae
