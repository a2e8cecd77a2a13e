#pragma once
// What becomes of a file's old content once its save has replaced it, for a
// run that can be taken back (see journal/run_journal.h): the save asks its
// keeper before the new content takes the file's place, so that the way back
// is on the disk first, and hands it the old content instead of removing it.
// A save without a keeper removes the old content, as it always did.
#include <sys/stat.h>

#include <string>

#include "files/loaded_file.h"

namespace okikae {

class RecoveryCopy;

class OldContentKeeper {
 public:
  virtual ~OldContentKeeper() = default;
  // Whether the keeper's record of the file is on the disk already, or will
  // be at next to no cost, so that BeforeReplacing will not wait long.
  virtual bool RecordOnDisk() const = 0;
  // The new content is about to take the file's place. Returns once the
  // keeper's record of it is on the disk.
  virtual void BeforeReplacing() = 0;
  // The usual way, after the swap: the old file holds `hidden` in `folder`
  // and is still open as `old`, unchanged as `seen` describes it. True when
  // the keeper took the name away (moved the file into its keeping); false
  // when the save is to remove it, the keeper holding a copy or nothing.
  virtual bool TakeDisplaced(int folder, const std::string& hidden, int old,
                             const struct stat& seen) = 0;
  // In place, once the new content is on the disk: the copy of the old
  // content, which the keeper may move into its keeping (the copy is then
  // gone from where unfinished saves leave theirs). False leaves it to be
  // removed.
  virtual bool TakeRecoveryCopy(RecoveryCopy& copy) = 0;
  // The file's name holds the new content now, with this identity; null
  // when it could not be asked (the keeper then knows the file by what it
  // was told before).
  virtual void Placed(const struct stat* now) = 0;
};

}  // namespace okikae
