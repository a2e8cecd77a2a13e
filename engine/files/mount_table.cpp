/*
 * Tells which mount an open descriptor lies on and where that mount sits. The kernel's statx
 * answer gives the mount's id, and that id picks the matching line of /proc/self/mountinfo.
 * Nothing is cached: each lookup reads the table anew, so a mount gone in between is simply not
 * found.
 */
#include "files/mount_table.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

#ifndef STATX_ATTR_MOUNT_ROOT
#define STATX_ATTR_MOUNT_ROOT 0x00002000
#endif

namespace okikae {

namespace {

// The table writes a space, a tab, a line break and a backslash in a path
// as an octal escape.
std::string Unescaped(const char* field) {
  std::string out;
  for (const char* p = field; *p != '\0'; ++p) {
    if (p[0] == '\\' && p[1] >= '0' && p[1] <= '3' && p[2] >= '0' && p[2] <= '7' && p[3] >= '0' &&
        p[3] <= '7') {
      // `\040` gives 0*64 + 4*8 + 0 = 32, a space; a first digit of at most 3 keeps the value
      // within one byte (`\377` is 255).
      out += static_cast<char>((p[1] - '0') * 64 + (p[2] - '0') * 8 + (p[3] - '0'));
      p += 3;
    } else {
      out += *p;
    }
  }
  return out;
}

}  // namespace

std::vector<MountEntry> ReadMountTable() {
  std::vector<MountEntry> mounts;
  const std::unique_ptr<FILE, decltype(&std::fclose)> table(
      std::fopen("/proc/self/mountinfo", "re"), &std::fclose);
  if (!table) return mounts;
  char* line = nullptr;
  std::size_t capacity = 0;
  // One byte more than `%4095s` may store, for the terminating NUL.
  char mount_point[4096];
  while (::getline(&line, &capacity, table.get()) > 0) {
    unsigned long long id = 0;
    unsigned major = 0;
    unsigned minor = 0;
    // ID PARENT MAJOR:MINOR ROOT MOUNT-POINT ...
    if (std::sscanf(line, "%llu %*s %u:%u %*s %4095s", &id, &major, &minor, mount_point) != 4) {
      continue;
    }
    mounts.push_back(MountEntry{id, makedev(major, minor), Unescaped(mount_point)});
  }
  // getline reuses and regrows this one buffer, so it is freed once, after the last line.
  std::free(line);
  return mounts;
}

std::optional<MountEntry> FindMount(std::uint64_t id) {
  for (MountEntry& mount : ReadMountTable()) {
    if (mount.id == id) return std::move(mount);
  }
  return std::nullopt;
}

std::optional<MountOfFile> MountOf(int fd) {
  struct statx sx;
  // A field or attribute missing from the masks is unknown, not zero.
  if (::statx(fd, "", AT_EMPTY_PATH, STATX_MNT_ID, &sx) != 0 || (sx.stx_mask & STATX_MNT_ID) == 0 ||
      (sx.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) == 0) {
    return std::nullopt;
  }
  return MountOfFile{sx.stx_mnt_id, makedev(sx.stx_dev_major, sx.stx_dev_minor),
                     (sx.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0};
}

}  // namespace okikae
