#pragma once
// A run entry's journal file, opened and locked as every part of the journal
// does it: never through a link, and locked without waiting.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/types.h>

#include <string>

#include "files/unique_fd.h"
#include "journal/run_entry.h"

namespace okikae::journal {

// The journal of the open run entry `entry`, opened with `flags` (and
// `mode` where it is made); invalid with errno.
inline UniqueFd OpenJournalIn(int entry, int flags, mode_t mode = 0) {
  return UniqueFd(::openat(entry, std::string(kJournalName).c_str(),
                           flags | O_NOFOLLOW | O_CLOEXEC, mode));
}

// Takes the journal `journal` for writing, held while its descriptor stays
// open: false (errno set) where another run holds it, or the lock cannot be
// had. A run going on holds its own journal so; a look at the runs asks
// whether one does (EntryInUse).
inline bool LockForWriting(int journal) { return ::flock(journal, LOCK_EX | LOCK_NB) == 0; }

}  // namespace okikae::journal
