#include "journal/kept_elsewhere.h"

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <set>

#include "files/keep_folder.h"
#include "files/mount_table.h"
#include "folder_names.h"

namespace okikae::journal {

namespace {

// The run folders a reader holds open at once, as a run does
// (mount_keeps.cpp): an undo goes through its files file system by file
// system as the run did.
constexpr std::size_t kMostOpen = 1;

UniqueFd OpenFolderAt(int at, const std::string& name) {
  return UniqueFd(::openat(at, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
}

// The run's folder under the top `top`, open, when `top` is still a mount's
// top (a folder left where a mount was is none), of the place's file
// system, and holds it.
KeptRunFolder LookAt(const KeptPlace& place, const std::string& top) {
  KeptRunFolder found;
  found.top = UniqueFd(::open(top.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  const std::optional<MountOfFile> mount =
      found.top.Valid() ? MountOf(found.top.Get()) : std::nullopt;
  if (!mount || !mount->is_top || FileSystemIdOf(found.top.Get()) != place.fsid) {
    found.top.Close();
    return found;
  }
  found.state = KeptRunState::Absent;
  KeepFolder keep = OpenKeepFolderFor(found.top.Get(), MakeIfMissing::No);
  if (keep.state != KeepFolderState::Usable) return found;
  found.keep = std::move(keep.fd);
  found.run = OpenFolderAt(found.keep.Get(), place.folder);
  if (found.run.Valid()) found.state = KeptRunState::Open;
  return found;
}

}  // namespace

std::string PlaceField(const KeptPlace& place) {
  return place.fsid + (place.in_memory ? ":memory:" : ":disk:") + place.folder + ":" + place.top;
}

std::optional<KeptPlace> ReadPlaceField(std::string_view field) {
  // The top comes last: it alone may hold a colon.
  std::string_view parts[3];
  for (std::string_view& part : parts) {
    const std::size_t colon = field.find(':');
    if (colon == std::string_view::npos) return std::nullopt;
    part = field.substr(0, colon);
    field.remove_prefix(colon + 1);
  }
  KeptPlace place{std::string(parts[0]), parts[1] == "memory", std::string(parts[2]),
                  std::string(field)};
  // The folder is a name in the keep folder, never a path.
  if (place.fsid.empty() || (parts[1] != "memory" && parts[1] != "disk") || place.folder.empty() ||
      place.folder.find('/') != std::string::npos || place.folder[0] == '.' || place.top.empty() ||
      place.top[0] != '/') {
    return std::nullopt;
  }
  return place;
}

bool InMemory(int fd) {
  struct statfs fs;
  return ::fstatfs(fd, &fs) == 0 && (fs.f_type == TMPFS_MAGIC || fs.f_type == RAMFS_MAGIC);
}

std::optional<std::string> FileSystemIdOf(int fd) {
  struct statfs fs;
  if (::fstatfs(fd, &fs) != 0) return std::nullopt;
  unsigned words[2];
  static_assert(sizeof words == sizeof fs.f_fsid);
  __builtin_memcpy(words, &fs.f_fsid, sizeof words);
  char hex[24];
  std::snprintf(hex, sizeof hex, "%08x%08x", words[0], words[1]);
  return std::string(hex);
}

// Where the place's file system is mounted but holds no such folder, the
// first top it was found at.
KeptRunFolder FindKeptRun(const KeptPlace& place) {
  KeptRunFolder found = LookAt(place, place.top);
  if (found.state == KeptRunState::Open) return found;
  for (const MountEntry& mount : ReadMountTable()) {
    if (mount.mount_point == place.top) continue;
    KeptRunFolder there = LookAt(place, mount.mount_point);
    if (there.state == KeptRunState::Open) return there;
    if (found.state == KeptRunState::NotMounted) found = std::move(there);
  }
  return found;
}

UniqueFd KeptRunFolders::OpenOld(const JournalFile& file) {
  const std::optional<KeptPlace> place = ReadPlaceField(file.kept_on);
  if (!place) return UniqueFd();
  const std::lock_guard<std::mutex> guard(mutex_);
  Found& found = found_[file.kept_on];
  if (found.last_used == 0 || (found.state == KeptRunState::Open && !found.run.Valid())) {
    KeptRunFolder looked = FindKeptRun(*place);
    found.state = looked.state;
    found.run = std::move(looked.run);
  }
  found.last_used = ++uses_;
  if (found.state != KeptRunState::Open) return UniqueFd();
  UniqueFd old(::openat(found.run.Get(), KeptName(file.number).c_str(),
                        O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  CloseAllButLastUsed();
  return old;
}

void KeptRunFolders::CloseAllButLastUsed() {
  std::vector<Found*> open;
  for (auto& [field, found] : found_) {
    if (found.run.Valid()) open.push_back(&found);
  }
  if (open.size() <= kMostOpen) return;
  std::sort(open.begin(), open.end(),
            [](const Found* a, const Found* b) { return a->last_used > b->last_used; });
  for (std::size_t i = kMostOpen; i < open.size(); ++i) open[i]->run.Close();
}

KeptRemoval RemoveKeptRun(const KeptPlace& place) {
  const KeptRunFolder found = FindKeptRun(place);
  if (found.state == KeptRunState::NotMounted) return KeptRemoval::NotMounted;
  const std::string keep_name = KeepFolderName(::geteuid());
  if (found.state == KeptRunState::Absent) {
    // A run killed after it made the keep folder, before its own folder,
    // leaves the runner's own keep folder empty; another's is never removed.
    if (found.keep.Valid()) (void)::unlinkat(found.top.Get(), keep_name.c_str(), AT_REMOVEDIR);
    return KeptRemoval::Removed;
  }
  std::vector<std::string> names;
  ForEachName(found.run.Get(), [&](std::string name) { names.push_back(std::move(name)); });
  int first_error = 0;
  for (const std::string& name : names) {
    if (::unlinkat(found.run.Get(), name.c_str(), 0) != 0 && first_error == 0) first_error = errno;
  }
  if (::unlinkat(found.keep.Get(), place.folder.c_str(), AT_REMOVEDIR) != 0) {
    errno = first_error != 0 ? first_error : errno;
    return KeptRemoval::Failed;
  }
  // The keep folder goes with its last run; one another run keeps files in
  // is not empty, and stays.
  (void)::unlinkat(found.top.Get(), keep_name.c_str(), AT_REMOVEDIR);
  return KeptRemoval::Removed;
}

KeptRemoval RemoveKeptElsewhere(int entry, std::vector<std::string>* not_mounted) {
  // An entry with no journal that reads (one that could not begin) tells
  // of no place: nothing was kept elsewhere before its first file's record.
  RunEntry read;
  if (!ReadRunEntry(entry, "", read)) return KeptRemoval::Removed;
  std::set<std::string> places;
  for (const JournalFile& file : read.files) {
    if (!file.kept_on.empty()) places.insert(file.kept_on);
  }
  KeptRemoval worst = KeptRemoval::Removed;
  for (const std::string& field : places) {
    const std::optional<KeptPlace> place = ReadPlaceField(field);
    if (!place) continue;  // no folder a run of this program made
    const KeptRemoval removal = RemoveKeptRun(*place);
    if (removal == KeptRemoval::Failed) return removal;
    if (removal != KeptRemoval::NotMounted || place->in_memory) continue;
    worst = removal;
    if (not_mounted) not_mounted->push_back(place->top);
  }
  return worst;
}

}  // namespace okikae::journal
