#pragma once
// A new file in a folder held open, that nobody can plant a file or a link
// against. Where the file system allows it the file is made without a name
// (O_TMPFILE) and is named only when it is complete; elsewhere it gets a
// hidden name nobody can guess, made exclusively and drawn again while
// taken. Whatever name it holds of its own is removed again on every path
// but the one on which the file takes its place.
#include <sys/types.h>

#include <memory>
#include <string>
#include <string_view>

#include "files/unique_fd.h"

namespace okikae {

// Whether `name` may be a hidden name a NewFile drew (HiddenName): where an
// old file a swap displaced may be left, by a kill before it was moved on.
bool IsHiddenName(std::string_view name);

class NewFile {
 public:
  // Makes the file in `folder` (an open folder), as a stand-in for the file
  // called `name` there (the name is only worked into the hidden one), with
  // `mode` less the umask: the caller sets the exact mode. On failure
  // Valid() is false and Error() holds the errno: ENOSPC or EDQUOT when the
  // file system has no room or no free inode left, EACCES, EPERM or EROFS
  // when the folder takes no new file.
  NewFile(int folder, std::string_view name, mode_t mode);
  // The same, made with `unnamed_mode` where the file has no name (nobody
  // else can open it before it is linked) and with `mode` where it has one.
  NewFile(int folder, std::string_view name, mode_t mode, mode_t unnamed_mode);
  // Every member moves as it is; the file moved from holds no name to remove.
  NewFile(NewFile&& other) noexcept = default;
  NewFile& operator=(NewFile&&) = delete;
  NewFile(const NewFile&) = delete;
  NewFile& operator=(const NewFile&) = delete;
  ~NewFile();  // removes the file's hidden name, if it still holds one

  bool Valid() const noexcept { return fd_.Valid(); }
  int Error() const noexcept { return error_; }
  int Fd() const noexcept { return fd_.Get(); }
  // Whether the file was made without a name.
  bool Unnamed() const noexcept { return unnamed_; }
  // Links a file made without a name by its descriptor first, and only
  // where the kernel refuses that through /proc; else the other way round.
  void LinkByDescriptorFirst(bool first) noexcept { descriptor_first_ = first; }
  bool LinksByDescriptorFirst() const noexcept { return descriptor_first_; }
  // The hidden name the file holds, empty while it holds none.
  const std::string& HiddenName() const noexcept;

  // Gives the file its hidden name in the folder and closes it (a failing
  // close reports a write that never reached the disk). False with errno.
  bool Seal();

  // Seals the file and renames it to `name`, replacing whatever stands
  // there; a link at `name` is replaced, never followed. False with errno;
  // the file keeps its hidden name until it goes.
  bool Replace(std::string_view name);

  // Seals the file and swaps it with what stands at `name`, in one step:
  // afterwards `name` is the new file and the former occupant holds the
  // hidden name, to be checked and then removed (RemoveDisplaced) or put
  // back (SwapBack). False with errno: ENOENT when nothing stands at
  // `name`, EINVAL or ENOSYS when the file system cannot swap.
  bool Exchange(std::string_view name);
  // After Exchange: swaps once more, so `name` holds the former occupant
  // again and the new file its hidden name (removed when this goes).
  bool SwapBack(std::string_view name);
  // After Exchange: removes the former occupant's new, hidden name.
  bool RemoveDisplaced();
  // Leaves the sealed file under its hidden name for good.
  void KeepHiddenName() noexcept { placed_ = true; }

 private:
  bool MakeUnnamed(mode_t mode);
  bool MakeNamed(mode_t mode);
  bool LinkUnnamed();
  std::string DrawHiddenName() const;

  int folder_;
  std::string name_;
  UniqueFd fd_;
  // The hidden name the file holds; none moved from, or while it holds none.
  std::unique_ptr<std::string> hidden_;
  int error_ = 0;
  bool unnamed_ = false;
  bool short_names_ = false;  // the target's name is too long to be worked in
  bool placed_ = false;       // the file has left its hidden name
  bool descriptor_first_ = false;
};

}  // namespace okikae
