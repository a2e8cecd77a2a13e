#pragma once
// Who runs the run, as a save needs to know it: asked once for the run, with
// its guards (files/run_guards.h), and handed to every file it loads. A run
// never changes its user; a process may (a forked child that gives up
// root), so this is never kept for the process.
#include <sys/types.h>

#include <optional>
#include <utility>

namespace okikae {

struct Runner {
  // Everything the system tells: the effective ids, the kernel's overflow
  // ids and what the kernel lets the runner link.
  static Runner Asked();
  // The effective ids alone: for guards made to know nothing.
  static Runner ItsIds();

  // Unknown (-1) counts as a user who cannot give a file away: such a file
  // is saved in place.
  uid_t uid = static_cast<uid_t>(-1);
  gid_t group = static_cast<gid_t>(-1);
  // The kernel's overflow ids, which statx shows in place of ids an
  // idmapped mount cannot map; unknown, any id may be one.
  std::optional<std::pair<uid_t, gid_t>> overflow_ids;
  // Whether the kernel is likely to let the runner link a file it made
  // without a name by its descriptor (root may; since Linux 6.10, so may the
  // file's maker), which spares the walk through /proc.
  bool links_by_descriptor = false;

  // Whether an owner `owner` or group `owner_group`, as statx showed them,
  // may stand for ids the mount could not map.
  bool MayBeUnmapped(uid_t owner, gid_t owner_group) const noexcept {
    return !overflow_ids || owner == overflow_ids->first || owner_group == overflow_ids->second;
  }
};

}  // namespace okikae
