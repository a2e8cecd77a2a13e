#include "write_refusal.h"

#include <linux/magic.h>
#include <sys/statfs.h>

#include <algorithm>
#include <array>

namespace okikae {

namespace {

#ifndef CGROUP2_SUPER_MAGIC
#define CGROUP2_SUPER_MAGIC 0x63677270
#endif
#ifndef TRACEFS_MAGIC
#define TRACEFS_MAGIC 0x74726163
#endif
#ifndef BPF_FS_MAGIC
#define BPF_FS_MAGIC 0xcafe4a11
#endif

// The file systems whose files the kernel makes up as they are read: none
// takes a new file beside one of them, and a chmod is refused or undone.
constexpr std::array<unsigned long, 10> kKernelsOwn = {
    PROC_SUPER_MAGIC,  SYSFS_MAGIC,    DEBUGFS_MAGIC,       TRACEFS_MAGIC,
    SECURITYFS_MAGIC,  CGROUP_SUPER_MAGIC, CGROUP2_SUPER_MAGIC, EFIVARFS_MAGIC,
    PSTOREFS_MAGIC,    BPF_FS_MAGIC,
};

bool OnTheKernelsOwnFileSystem(int fd) {
  struct statfs fs;
  if (::fstatfs(fd, &fs) != 0) return false;
  const auto type = static_cast<unsigned long>(fs.f_type);
  return std::find(kKernelsOwn.begin(), kKernelsOwn.end(), type) != kKernelsOwn.end();
}

}  // namespace

Why WhyNotWritable(int fd) {
  return OnTheKernelsOwnFileSystem(fd) ? Why::NotReplaceable : Why::ReadOnly;
}

}  // namespace okikae
