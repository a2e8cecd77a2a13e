/*
 * Finds out whom the process runs as: the effective ids, and in Asked also the overflow ids from
 * /proc/sys and a flag that holds for root or for kernels from 6.10 on.
 */
#include "files/runner.h"

#include <sys/utsname.h>
#include <unistd.h>

#include <cstdio>

namespace okikae {

namespace {

// A number from a one-line file of /proc/sys; `otherwise` where unread.
unsigned long ReadNumber(const char* path, unsigned long otherwise) {
  FILE* file = std::fopen(path, "re");
  if (file == nullptr) return otherwise;
  unsigned long value = otherwise;
  if (std::fscanf(file, "%lu", &value) != 1) value = otherwise;
  std::fclose(file);
  return value;
}

// The running kernel's release is at least major.minor.
bool KernelAtLeast(int major, int minor) {
  struct utsname name;
  int has_major = 0;
  int has_minor = 0;
  if (::uname(&name) != 0 || std::sscanf(name.release, "%d.%d", &has_major, &has_minor) != 2) {
    return false;
  }
  // Compared as numbers: when 6.10 is asked for, release "6.9.3" fails since 9 < 10, while "7.0"
  // passes on its major alone.
  return has_major > major || (has_major == major && has_minor >= minor);
}

}  // namespace

Runner Runner::ItsIds() {
  Runner runner;
  runner.uid = ::geteuid();
  runner.group = ::getegid();
  return runner;
}

Runner Runner::Asked() {
  Runner runner = ItsIds();
  constexpr unsigned long kKernelDefault = 65534;
  runner.overflow_ids.emplace(
      static_cast<uid_t>(ReadNumber("/proc/sys/kernel/overflowuid", kKernelDefault)),
      static_cast<gid_t>(ReadNumber("/proc/sys/kernel/overflowgid", kKernelDefault)));
  runner.links_by_descriptor = runner.uid == 0 || KernelAtLeast(6, 10);
  return runner;
}

}  // namespace okikae
