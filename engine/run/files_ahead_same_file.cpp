// Which entries a worker may load: none that an earlier entry still waiting
// for its turn may turn out to be (run/files_ahead.h).
#include <sys/stat.h>

#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

#include "run/files_ahead.h"
#include "spinning_lock.h"

namespace okikae {

using Identity = std::optional<std::pair<dev_t, ino_t>>;

bool FilesAhead::FindOnItsOwn(std::size_t index, Slot& slot, std::optional<FoundFile>& found) {
  std::vector<std::unique_ptr<FileAtHand>> dropped;  // let go once the lock is
  for (;;) {
    // Found, never opened, before it is known to be no file still waiting:
    // the same file twice is loaded the second time from what the first left.
    found.reset();
    Identity identity;
    try {
      found.emplace(FindTextFile(*slot.path, guards_));
      const struct stat& st = found->loaded.seen;
      identity.emplace(st.st_dev, st.st_ino);
    } catch (...) {
      // Refused before anything opened it: the run meets the refusal itself.
    }
    // A streamed file goes through the worker's buffer, whatever its size.
    const bool small =
        found && (steps_.flow == TextFlow::Streamed ||
                  static_cast<std::size_t>(found->loaded.seen.st_size) <= limits_.largest);

    std::unique_lock<std::mutex> lock = Lock(mutex_);
    slot.identity = identity;
    slot.large = found && static_cast<std::size_t>(found->loaded.seen.st_size) > limits_.largest;
    const std::optional<std::size_t> same = identity ? EarlierSameFile(index, slot) : std::nullopt;
    if (!same) {
      // The run's own (a large file, or one the load refuses, which the
      // run's load refuses with the right message) is loaded by the run at
      // its turn: no later entry may hold it locked then either.
      // Known first: a later entry found meanwhile waits for this one.
      Publish(index, slot, Stage::Known);
      if (!DisplaceLater(index, slot, lock, dropped)) return false;
      if (!small) {
        found.reset();
        Publish(index, slot, Stage::Ready);
      }
      return true;
    }
    // Once the earlier entry is put in place its name shows another inode:
    // look again.
    if (!WaitUntilDoneBefore(*same + 1, lock)) return false;
  }
}

bool FilesAhead::StillToRecord(const Slot& slot) const {
  return !slot.displaced && (slot.stage != Stage::Ready || !slot.made);
}

void FilesAhead::Publish(std::size_t /*index*/, Slot& slot, Stage stage) {
  slot.stage = stage;
  if (stage == Stage::Ready || slot.large) WakeRunIfItMayGoOn();
}

bool FilesAhead::HoldsTheSameFile(const Slot& earlier, const Slot& later) const {
  if (later.stage == Stage::Finding || later.displaced) return false;
  if (later.stage == Stage::Ready && !later.ready) return false;  // holds nothing
  return !earlier.identity || *earlier.identity == *later.identity || *earlier.path == *later.path;
}

bool FilesAhead::DisplaceLater(std::size_t index, const Slot& slot,
                               std::unique_lock<std::mutex>& lock,
                               std::vector<std::unique_ptr<FileAtHand>>& dropped) {
  bool waits = false;
  for (std::size_t at = index + 1; at < done_ + slots_.size(); ++at) {
    Slot& later = slots_[at - done_];
    if (!HoldsTheSameFile(slot, later)) continue;
    later.displaced = true;
    if (later.unrecorded) {
      // Made ready, waiting for its record: it goes now, unrecorded.
      dropped.push_back(std::move(later.unrecorded));
      bytes_ -= later.bytes;
      later.bytes = 0;
      later.made = false;
      Publish(at, later, Stage::Ready);
      continue;
    }
    if (later.stage == Stage::Known) {
      waits = true;  // its worker drops what it makes
      continue;
    }
    dropped.push_back(std::move(later.ready));
    bytes_ -= later.bytes;
    later.bytes = 0;
  }
  if (!dropped.empty()) {
    lock.unlock();
    dropped.clear();
    Relock(lock);
  }
  if (!waits) return true;
  const auto all_let_go = [&] {
    if (stopping_) return true;
    for (std::size_t at = index + 1; at < done_ + slots_.size(); ++at) {
      const Slot& later = slots_[at - done_];
      if (later.displaced && later.stage == Stage::Known) return false;
    }
    return true;
  };
  WorkerWaits(lock, watchers_, all_let_go);
  return !stopping_;
}

std::optional<std::size_t> FilesAhead::EarlierSameFile(std::size_t index, const Slot& slot) const {
  std::optional<std::size_t> same;
  for (std::size_t at = done_; at < index; ++at) {
    const Slot& waiting = slots_[at - done_];
    // One still being found compares itself with this one once it is.
    if (waiting.stage == Stage::Finding) continue;
    // One taken from is loaded by the run at its turn, from what an earlier
    // one left: which file that is is not known yet.
    if (!waiting.identity || waiting.displaced || *waiting.identity == *slot.identity ||
        *waiting.path == *slot.path)
      same = at;
  }
  return same;
}

bool FilesAhead::WaitUntilDoneBefore(std::size_t index, std::unique_lock<std::mutex>& lock) {
  WorkerWaits(lock, watchers_, [&] { return stopping_ || done_ >= index; });
  return !stopping_;
}

}  // namespace okikae
