#pragma once
// A copy of a file's old content, on the disk before the file is overwritten
// in place: a failure in the middle puts the old content back from it, and a
// kill in the middle leaves it in the runner's state folder
// (files/state_folder.h), named after the file, where the user finds it and
// where later runs notice it.
#include <sys/stat.h>
#include <sys/types.h>

#include <optional>
#include <string>

#include "files/new_file.h"
#include "files/torn_record.h"
#include "files/unique_fd.h"

namespace okikae {

class RecoveryCopy {
 public:
  // Copies everything the open file `source` (whose fstat is `st`) holds,
  // from its start, and has the copy, the file's full path `origin` and
  // `record` (what the file is and what its write will leave, as
  // files/torn_record.h says) beside it, and both names on the disk before
  // returning. Throws EFCreateError naming `path` when no copy can be made,
  // saying why (the state folder, or the system's reason).
  RecoveryCopy(int source, const struct stat& st, const std::string& origin,
               const std::string& path, const TornRecord& record);
  RecoveryCopy(RecoveryCopy&&) noexcept = default;
  RecoveryCopy(const RecoveryCopy&) = delete;
  RecoveryCopy& operator=(const RecoveryCopy&) = delete;
  ~RecoveryCopy();  // removes the copy unless it was kept or removed

  // Writes the old content back over `target` (cut to the old size) and
  // waits for the disk. False with errno when that fails too.
  bool CopyBack(int target) const;
  // The copy stays for the user: it alone holds the old content now.
  void Keep() noexcept { kept_ = true; }
  // The save is over: the copy and its path go. False with errno when a name
  // stays: the copy (then kept, and FullName() says where), or the file
  // beside it (PathLeft() says where).
  bool Remove();
  // The save is over and the old content is to be kept: the copy moves to
  // `name` in `folder` (on the state folder's file system) and its path
  // goes. False with errno when it cannot move; the copy then stays as it is.
  // A path beside it that stays is told by PathLeft(), errno kept.
  bool MoveInto(int folder, const std::string& name);
  // The copy's full path, for messages.
  std::string FullName() const;
  // The full path of the file beside the copy, where it could not be
  // removed once the copy was gone (empty otherwise), and why not.
  const std::string& PathLeft() const noexcept { return path_left_; }
  int PathLeftError() const noexcept { return path_left_error_; }
  // The copy itself, open for reading, and its size: the old content to
  // make the new one from.
  int Reader() const noexcept { return reader_.Get(); }
  off_t Size() const noexcept { return size_; }

 private:
  std::string folder_path_;
  UniqueFd folder_;
  std::optional<NewFile> copy_;
  UniqueFd reader_;  // the copy itself, never looked up by name again
  std::string name_;
  off_t size_ = 0;
  bool kept_ = false;
  std::string path_left_;
  int path_left_error_ = 0;

  bool RemovePathBeside();
};

}  // namespace okikae
