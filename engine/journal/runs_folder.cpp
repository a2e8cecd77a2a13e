#include "journal/runs_folder.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <optional>
#include <string_view>
#include <cerrno>

#include "failures/failures.h"
#include "files/file_lock.h"
#include "files/state_folder.h"
#include "folder_names.h"
#include "journal/kept_elsewhere.h"
#include "journal/run_entry.h"
#include "journal_file.h"

namespace okikae::journal {

namespace {

constexpr const char* kRunsName = "runs";
constexpr std::string_view kPrunedTag = ".pruned-";

// A run entry's name: "YYYYMMDD-HHMMSS" or that with "-N".
bool IsRunId(std::string_view name) {
  if (name.size() < 15 || name[8] != '-') return false;
  for (std::size_t i = 0; i < 15; ++i) {
    if (i != 8 && (name[i] < '0' || name[i] > '9')) return false;
  }
  if (name.size() == 15) return true;
  // The number a later run of the same second got, at most nine digits.
  if (name[15] != '-' || name.size() == 16 || name.size() > 25) return false;
  return std::all_of(name.begin() + 16, name.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Oldest first: by the second, then by the number a later run of the same
// second got.
bool Earlier(const std::string& a, const std::string& b) {
  const std::string_view sa(a), sb(b);
  if (sa.substr(0, 15) != sb.substr(0, 15)) return sa.substr(0, 15) < sb.substr(0, 15);
  const unsigned long na = a.size() > 16 ? std::stoul(a.substr(16)) : 1;
  const unsigned long nb = b.size() > 16 ? std::stoul(b.substr(16)) : 1;
  return na < nb;
}

// An entry whose old files kept elsewhere wait for their file system is
// taken out of the kept runs, its journal alone, for RemovePruned.
bool KeepUntilMounted(int runs, const std::string& id) {
  if (id.rfind(kPrunedTag, 0) == 0) return true;
  return ::renameat(runs, id.c_str(), runs, (std::string(kPrunedTag) + id).c_str()) == 0;
}

}  // namespace

UniqueFd OpenEntry(int runs, const std::string& id) {
  return UniqueFd(::openat(runs, id.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
}

std::string RunsFolderPath() { return StateFolderPath() + "/" + kRunsName; }

UniqueFd OpenRunsFolder(bool* made) {
  const UniqueFd state = OpenStateFolderFor(RunsFolderPath());
  const bool new_folder = ::mkdirat(state.Get(), kRunsName, 0700) == 0;
  if (!new_folder && errno != EEXIST) throw EFCreateError(RunsFolderPath(), errno);
  if (made) *made = new_folder;
  UniqueFd runs(::openat(state.Get(), kRunsName, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  struct stat st;
  if (!runs.Valid() || ::fstat(runs.Get(), &st) != 0) throw EFCreateError(RunsFolderPath(), errno);
  if (st.st_uid != ::geteuid() || (st.st_mode & 077) != 0) {
    throw Explained(EFCreateError(RunsFolderPath()), Why::StateFolderOpen, RunsFolderPath());
  }
  return runs;
}

void AddKeepFolders(ProtectedFiles& protected_files) {
  protected_files.AddKeepFoldersAtMountTops();
  if (StateFolderPath().empty()) return;
  protected_files.AddKeepFolder(StateFolderPath());
  protected_files.AddKeepFolder(RunsFolderPath());
  // Each kept run's folder too: one mounted elsewhere shows its old
  // contents with no runs folder above them.
  UniqueFd runs;
  try {
    runs = OpenRunsFolderIfAny();
  } catch (const Exception&) {
    return;  // not the runner's alone: no run of it is taken back
  }
  if (!runs.Valid()) return;
  std::vector<std::string> entries;
  ForEachName(runs.Get(), [&](std::string name) { entries.push_back(std::move(name)); });
  for (const std::string& entry : entries) protected_files.AddKeepFolder(RunsFolderPath() + "/" + entry);
}

void RemoveRunsFolderIfEmpty() { (void)::rmdir(RunsFolderPath().c_str()); }

UniqueFd OpenRunsFolderIfAny() {
  struct stat st;
  const std::string path = RunsFolderPath();
  if (::stat(path.c_str(), &st) != 0) return UniqueFd();
  return OpenRunsFolder();
}

std::string NextRunId(int runs, const std::string& stem) {
  unsigned long last = 0;  // 0: no run of that second yet
  ForEachName(runs, [&](std::string_view name) {
    if (name.rfind(kPrunedTag, 0) == 0) name.remove_prefix(kPrunedTag.size());
    if (!IsRunId(name) || name.substr(0, 15) != stem) return;
    last = std::max(last, name.size() > 16 ? std::stoul(std::string(name.substr(16))) : 1UL);
  });
  return last == 0 ? stem : stem + "-" + std::to_string(last + 1);
}

std::vector<std::string> RunIds(int runs) {
  std::vector<std::string> ids;
  ForEachName(runs, [&](std::string name) {
    if (IsRunId(name)) ids.push_back(std::move(name));
  });
  std::sort(ids.begin(), ids.end(), Earlier);
  return ids;
}

std::uint64_t EntryBytes(int runs, const std::string& id) {
  const UniqueFd entry = OpenEntry(runs, id);
  std::uint64_t bytes = 0;
  if (!entry.Valid()) return 0;
  if (const std::optional<std::uint64_t> kept = KeptBytesAtEnd(entry.Get())) return *kept;
  ForEachName(entry.Get(), [&](const std::string& name) {
    struct stat st;
    if (::fstatat(entry.Get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
      bytes += static_cast<std::uint64_t>(st.st_blocks) * 512;
    }
  });
  return bytes;
}

bool RemoveEntry(int runs, const std::string& id, std::vector<std::string>* not_mounted) {
  const UniqueFd entry = OpenEntry(runs, id);
  if (!entry.Valid()) return false;
  const KeptRemoval elsewhere = RemoveKeptElsewhere(entry.Get(), not_mounted);
  if (elsewhere == KeptRemoval::Failed) return false;
  // The journal goes last: an entry cut short by a kill still tells what it is.
  std::vector<std::string> names;
  ForEachName(entry.Get(), [&](std::string name) { names.push_back(std::move(name)); });
  int first_error = 0;  // the reason to give, rather than the folder's not being empty
  for (const std::string& name : names) {
    if (name != kJournalName && ::unlinkat(entry.Get(), name.c_str(), 0) != 0 && first_error == 0) {
      first_error = errno;
    }
  }
  // The journal stays to tell where the rest is.
  if (elsewhere == KeptRemoval::NotMounted) return KeepUntilMounted(runs, id);
  if (::unlinkat(entry.Get(), std::string(kJournalName).c_str(), 0) != 0 && first_error == 0) {
    first_error = errno;
  }
  if (::unlinkat(runs, id.c_str(), AT_REMOVEDIR) == 0) return true;
  if (first_error != 0) errno = first_error;
  return false;
}

bool EntryInUse(int runs, const std::string& id) {
  const UniqueFd entry = OpenEntry(runs, id);
  if (!entry.Valid()) return false;
  const UniqueFd journal = OpenJournalIn(entry.Get(), O_RDONLY);
  return journal.Valid() && LockRefused(journal.Get(), LOCK_SH);
}

bool EntryRewroteNothing(int runs, const std::string& id) {
  const UniqueFd entry = OpenEntry(runs, id);
  RunEntry read;
  if (!entry.Valid() || !ReadRunEntry(entry.Get(), id, read)) return false;
  const bool any_file = std::any_of(read.files.begin(), read.files.end(), [&](const JournalFile& f) {
    return Rewritten(f, entry.Get()) || !f.undone_by.empty();
  });
  if (any_file) return false;
  // An old content kept, or a copy on its way in, is reason enough to stay.
  bool only_journal = true;
  if (!ForEachName(entry.Get(), [&](const std::string& name) { only_journal &= name == kJournalName; })) {
    return false;
  }
  return only_journal;
}

std::vector<std::string> PruneRuns(int runs, const JournalSettings& settings,
                                   std::string_view keep) {
  const std::vector<std::string> ids = RunIds(runs);
  // The run just done counts first, then the others from the newest; from
  // the first that does not fit, it and every older one go.
  std::uint64_t bytes = 0;
  std::size_t count = 0;
  if (std::find(ids.begin(), ids.end(), keep) != ids.end()) {
    bytes = EntryBytes(runs, std::string(keep));
    count = 1;
  }
  bool full = false;
  std::vector<std::string> removed;
  for (auto id = ids.rbegin(); id != ids.rend(); ++id) {
    if (*id == keep) continue;
    const std::uint64_t size = EntryBytes(runs, *id);
    if (EntryInUse(runs, *id)) {
      bytes += size;
      ++count;
      continue;
    }
    full = full || count >= settings.keep_runs || bytes + size > settings.keep_bytes;
    if (!full) {
      bytes += size;
      ++count;
      continue;
    }
    if (::renameat(runs, id->c_str(), runs, (std::string(kPrunedTag) + *id).c_str()) != 0) {
      throw EWriteError(RunsFolderPath() + "/" + *id, errno);
    }
    removed.push_back(*id);
  }
  return removed;
}

bool AnyPruned(int runs) {
  bool any = false;
  ForEachName(runs, [&](const std::string& name) { any = any || name.rfind(kPrunedTag, 0) == 0; });
  return any;
}

bool RemovePruned(int runs) {
  std::vector<std::string> pruned;
  ForEachName(runs, [&](std::string name) {
    if (name.rfind(kPrunedTag, 0) == 0) pruned.push_back(std::move(name));
  });
  for (const std::string& name : pruned) (void)RemoveEntry(runs, name);
  return !pruned.empty();
}

}  // namespace okikae::journal
