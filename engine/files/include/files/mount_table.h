#pragma once
// The process's mount table (/proc/self/mountinfo), as the kernel shows it
// to this process: each mount's id, as statx tells it (STATX_MNT_ID), and
// where it is mounted.
#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace okikae {

struct MountEntry {
  std::uint64_t id = 0;
  dev_t dev = 0;
  std::string mount_point;  // unescaped: "/a\040b" in the table is "/a b"
};

// Every mount of the table; none where it cannot be read.
std::vector<MountEntry> ReadMountTable();
// Where the mount `id` is mounted; none where the table does not show it.
std::optional<MountEntry> FindMount(std::uint64_t id);

// The id of the mount the open file `fd` is reached through, and whether it
// is that mount's top, as statx tells them; none where the kernel tells
// either not (before Linux 5.8).
struct MountOfFile {
  std::uint64_t id = 0;
  dev_t dev = 0;
  bool is_top = false;
};
std::optional<MountOfFile> MountOf(int fd);

}  // namespace okikae
