#pragma once
// A copy of a file's old content, on the disk before the file is overwritten
// in place: a failure in the middle puts the old content back from it, and a
// kill in the middle leaves it where the user finds it, in the user's state
// folder ($XDG_STATE_HOME/okikae, by default ~/.local/state/okikae, made
// 0700), named after the file.
#include <sys/types.h>

#include <optional>
#include <string>

#include "engine/new_file.h"
#include "engine/unique_fd.h"

namespace okikae {

class RecoveryCopy {
 public:
  // Copies everything the open file `source` holds, from its start, and
  // has the copy and its name on the disk before returning. `origin` is
  // the file's full path, worked into the copy's name. Throws EFCreateError
  // naming `path` when no copy can be made: the state folder cannot be
  // made or is not the runner's own, or the copy fails.
  RecoveryCopy(int source, const std::string& origin, const std::string& path);
  RecoveryCopy(RecoveryCopy&&) noexcept = default;
  RecoveryCopy(const RecoveryCopy&) = delete;
  RecoveryCopy& operator=(const RecoveryCopy&) = delete;
  ~RecoveryCopy();  // removes the copy unless it must be kept

  // Writes the old content back over `target` (cut to the old size) and
  // waits for the disk. False with errno when that fails too.
  bool CopyBack(int target) const;
  // The copy stays for the user: it alone holds the old content now.
  void Keep() noexcept { kept_ = true; }

 private:
  UniqueFd folder_;
  std::optional<NewFile> copy_;
  std::string name_;
  off_t size_ = 0;
  bool kept_ = false;
};

// The folder recovery copies go to, made (0700) when missing: the one in
// XDG_STATE_HOME when that is an absolute path, else ~/.local/state/okikae.
// Empty when no home is known.
std::string StateFolderPath();

}  // namespace okikae
