#include "mount_keeps.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>

#include "files/keep_folder.h"
#include "files/mount_table.h"
#include "files/random_pool.h"
#include "journal/kept_elsewhere.h"

namespace okikae::journal {

namespace {

constexpr std::size_t kRandomBytes = 8;
// The run's folders held open at once: a run over many file systems may
// not spend a descriptor on each (files/descriptor_shares.h leaves room for
// one more beside the file at hand). Files listed together are mostly on
// one file system, and a folder let go is found again.
constexpr std::size_t kMostOpen = 1;

std::uint64_t MountIdOf(int fd) {
  const std::optional<MountOfFile> mount = MountOf(fd);
  return mount ? mount->id : 0;
}

std::string KeepFolderPath(const std::string& top) {
  return (top == "/" ? std::string() : top) + "/" + KeepFolderName(::geteuid());
}

}  // namespace

std::string KeptRunFolderName(const std::string& run_id) {
  unsigned char bytes[kRandomBytes];
  DrawRandomBytes(bytes, sizeof bytes);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string name = run_id + "-";
  for (const unsigned char byte : bytes) {
    name += kHex[byte >> 4];
    name += kHex[byte & 15];
  }
  return name;
}

MountKeeps::MountKeeps(std::string folder_name, int entry, unsigned floor_percent)
    : folder_name_(std::move(folder_name)), entry_mount_(MountIdOf(entry)),
      floor_percent_(floor_percent) {}

MountKeeps::Mount* MountKeeps::Find(std::uint64_t id) {
  for (const auto& mount : mounts_) {
    if (mount->id == id) return mount.get();
  }
  return nullptr;
}

MountKeeps::Mount* MountKeeps::FindPlace(const std::string& place) {
  for (const auto& mount : mounts_) {
    if (mount->place == place) return mount.get();
  }
  return nullptr;
}

void MountKeeps::Refuse(Mount& mount, KeepFolderState state, int error) {
  mount.place.clear();
  refusals_.push_back(KeepRefusal{mount.keep_folder, state, error});
}

// A mount first seen: its keep folder looked for, not made. One not there
// yet is made with the run's folder, at the first old file that goes there.
MountKeeps::Mount& MountKeeps::Add(std::uint64_t id, int folder) {
  mounts_.push_back(std::make_unique<Mount>(id, floor_percent_));
  Mount& mount = *mounts_.back();
  const KeepFolder keep = OpenKeepFolderFor(folder, MakeIfMissing::No);
  mount.keep_folder = keep.mount_point.empty() ? std::string() : KeepFolderPath(keep.mount_point);
  if (keep.state != KeepFolderState::Usable && keep.state != KeepFolderState::Absent) {
    Refuse(mount, keep.state, keep.error);
    return mount;
  }
  const std::optional<std::string> fsid = FileSystemIdOf(folder);
  if (!fsid) {
    Refuse(mount, KeepFolderState::NoMountTop, errno);
    return mount;
  }
  mount.place = PlaceField(KeptPlace{*fsid, InMemory(folder), folder_name_, keep.mount_point});
  return mount;
}

std::string MountKeeps::PlaceFor(int folder) {
  if (entry_mount_ == 0) return {};
  const std::uint64_t id = MountIdOf(folder);
  if (id == 0 || id == entry_mount_) return {};
  const std::lock_guard<std::mutex> guard(mutex_);
  const Mount* mount = Find(id);
  if (!mount) mount = &Add(id, folder);
  return mount->place;
}

// The keep folder, made where missing, and the run's folder in it, whose
// name reaches the disk before any old file goes in. A folder of that name
// there already is another run's.
bool MountKeeps::MakeRunFolder(Mount& mount, int folder) {
  const KeepFolder keep = OpenKeepFolderFor(folder, MakeIfMissing::Yes);
  if (keep.state != KeepFolderState::Usable) {
    Refuse(mount, keep.state, keep.error);
    return false;
  }
  const std::optional<KeptPlace> place = ReadPlaceField(mount.place);
  if (!place || FileSystemIdOf(keep.fd.Get()) != place->fsid || keep.mount_point != place->top) {
    Refuse(mount, KeepFolderState::OtherMount, 0);
    return false;
  }
  if (::mkdirat(keep.fd.Get(), folder_name_.c_str(), 0700) != 0) {
    Refuse(mount, KeepFolderState::CannotMake, errno);
    return false;
  }
  mount.run = UniqueFd(::openat(keep.fd.Get(), folder_name_.c_str(),
                                O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!mount.run.Valid() || ::fsync(keep.fd.Get()) != 0) {
    const int error = errno;
    (void)::unlinkat(keep.fd.Get(), folder_name_.c_str(), AT_REMOVEDIR);
    Refuse(mount, KeepFolderState::CannotMake, error);
    return false;
  }
  mount.made = true;
  return true;
}

// The run's folder made earlier, open again through the keep folder found
// anew, with the same checks; one that cannot be had any more (taken away
// meanwhile) is refused as one never found, for the files still to come.
bool MountKeeps::OpenRunFolder(Mount& mount, int folder) {
  const KeepFolder keep = OpenKeepFolderFor(folder, MakeIfMissing::No);
  if (keep.state != KeepFolderState::Usable) {
    Refuse(mount, keep.state, keep.error);
    return false;
  }
  const std::optional<KeptPlace> place = ReadPlaceField(mount.place);
  if (!place || keep.mount_point != place->top || FileSystemIdOf(keep.fd.Get()) != place->fsid) {
    Refuse(mount, KeepFolderState::OtherMount, 0);
    return false;
  }
  mount.run = UniqueFd(::openat(keep.fd.Get(), folder_name_.c_str(),
                                O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!mount.run.Valid()) Refuse(mount, KeepFolderState::CannotMake, errno);
  return mount.run.Valid();
}

void MountKeeps::CloseAllButLastUsed() {
  std::vector<Mount*> open;
  for (const auto& mount : mounts_) {
    if (mount->run.Valid()) open.push_back(mount.get());
  }
  if (open.size() <= kMostOpen) return;
  std::sort(open.begin(), open.end(),
            [](const Mount* a, const Mount* b) { return a->last_used > b->last_used; });
  for (std::size_t i = kMostOpen; i < open.size(); ++i) open[i]->run.Close();
}

MountKeeps::Move MountKeeps::MoveInto(const std::string& place, int folder,
                                      const std::string& hidden, const std::string& name,
                                      std::uint64_t size) {
  // Under the lock: another thread's move may close a folder held open.
  const std::lock_guard<std::mutex> guard(mutex_);
  Mount* mount = FindPlace(place);
  if (!mount) return Move::NotMoved;
  // The file's folder is on the same file system: its room is asked first,
  // so that no folder is made for an old file that may not stay.
  if (!mount->room.RoomFor(folder, size)) return Move::BelowFloor;
  if (!mount->made && !MakeRunFolder(*mount, folder)) return Move::NotMoved;
  if (!mount->run.Valid() && !OpenRunFolder(*mount, folder)) return Move::NotMoved;
  mount->last_used = ++uses_;
  CloseAllButLastUsed();
  const bool moved = ::renameat(folder, hidden.c_str(), mount->run.Get(), name.c_str()) == 0;
  return moved ? Move::Moved : Move::NotMoved;
}

std::vector<KeepRefusal> MountKeeps::Refusals() const {
  const std::lock_guard<std::mutex> guard(mutex_);
  return refusals_;
}

}  // namespace okikae::journal
