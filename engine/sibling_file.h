#pragma once
// A new, hidden file in the same folder as a target, that takes the target's
// place by a rename only once it is complete. Until then it is removed again
// on every path, so a failure leaves no stray file behind.
#include <sys/types.h>

#include <string>

#include "engine/unique_fd.h"

namespace okikae {

class SiblingFile {
 public:
  // Creates the file (exclusively, mode `mode` less the umask) beside
  // `target`, with a hidden name derived from the target's. On failure
  // Valid() is false and Error() holds the errno.
  SiblingFile(const std::string& target, mode_t mode);
  SiblingFile(const SiblingFile&) = delete;
  SiblingFile& operator=(const SiblingFile&) = delete;
  ~SiblingFile();  // removes the file unless it has taken the target's place

  bool Valid() const noexcept { return fd_.Valid(); }
  int Error() const noexcept { return error_; }
  int Fd() const noexcept { return fd_.Get(); }
  const std::string& Path() const noexcept { return path_; }

  // Closes the file and renames it over the target; false with errno when
  // either reports a failure (the file is then removed).
  bool ReplaceTarget();
  // Closes and removes the file now.
  void Discard();

 private:
  bool TryCreate(const std::string& candidate, mode_t mode);

  std::string target_;
  std::string path_;
  UniqueFd fd_;
  int error_ = 0;
  bool placed_ = false;
};

}  // namespace okikae
