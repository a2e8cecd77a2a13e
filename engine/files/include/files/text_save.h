#pragma once
// Saving a run's result over the file a load read, in two steps that a
// batch may run apart: PrepareSave makes everything ready without touching
// the file, PutInPlace checks that the file is still the one loaded and
// makes the new content its content.
//
// The usual way: the new content goes to a new file in the file's folder
// (without a name until complete where the file system allows it), which
// takes the file's name by a swap only if that name still holds the loaded
// file, unchanged; a kill or a failure leaves the old content or the new,
// never a mix. The way in place, chosen up front where the file's identity
// demands it (several hard links, a file mounted over a name, another
// user's file whose owner a new file could not get, a folder that takes no
// new file): the old content is first copied to the user's state folder and
// flushed; other programs are kept out of the write (a write lease where the
// kernel grants one, else the size is watched); and a failure in the middle
// writes the old content back before it is reported, unless another program
// may have written too.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "files/loaded_file.h"
#include "files/new_content.h"
#include "files/new_file.h"
#include "files/old_content_keeper.h"
#include "files/pending_flush.h"
#include "text/text.h"

namespace okikae {

class PreparedSave {
 public:
  PreparedSave(PreparedSave&&) noexcept = default;
  PreparedSave(const PreparedSave&) = delete;
  PreparedSave& operator=(const PreparedSave&) = delete;
  ~PreparedSave() = default;  // drops the new file, lets the loaded file go

  // The new content's size.
  std::uint64_t NewSize() const noexcept { return new_size_; }
  // Where the file is and what it was at its load.
  const LoadedFile& File() const noexcept { return file_; }
  // What will hold the new content: the new file's device and inode (the
  // file's own, in place) and the new size; its other fields as the new file
  // was first seen, or as the loaded file was, in place. Throws EWriteError.
  struct stat Replacement() const;
  // The old content goes to `keeper` rather than away (files/old_content_keeper.h).
  void KeepOldContentWith(std::unique_ptr<OldContentKeeper> keeper) { keeper_ = std::move(keeper); }
  // Whether putting it in place may wait for its keeper's record to reach
  // the disk.
  bool WaitsForItsRecord() const { return keeper_ && !keeper_->RecordOnDisk(); }

 private:
  friend PreparedSave PrepareSave(LoadedFile file, NewContent& content);
  friend PreparedSave PrepareSave(LoadedFile file, TextView text);
  friend void PutInPlace(PreparedSave save, PendingFlush& flush);
  explicit PreparedSave(LoadedFile file) : file_(std::move(file)) {}

  LoadedFile file_;
  std::optional<NewFile> fresh_;         // the usual way: complete, not yet named
  std::optional<struct stat> made_;      // the usual way: the new file, as first seen
  std::vector<std::uint64_t> new_pages_;  // in place: the new content's pages' hashes
  NewContent* content_ = nullptr;        // in place: what is to be written
  std::uint64_t new_size_ = 0;           // the new content's size
  std::unique_ptr<TextContent> text_;    // a text handed over as such
  std::unique_ptr<OldContentKeeper> keeper_;  // none: the old content goes
};

// Makes the save of `content` over `file` ready: the runner's exclusive lock
// on the file, and either the complete new file (its data already on its
// way to the disk, made from the loaded file's bytes) or, in place, the new
// content measured from the file (its old content is copied only when the
// write begins, in PutInPlace). Either way `content` has been written once
// when this returns. The file itself is not changed. In place, `content`
// must outlive the result.
// Throws EFCreateError (the file may not be written: no write permission
// for anybody, or not for the runner; another program holds it open; no
// free inode or no room for a new file),
// EWriteError (the new content could not be written), EOutOfMemory, and
// what `content` throws: EFChangedError when the file's bytes are no longer
// those loaded, EFReadError.
PreparedSave PrepareSave(LoadedFile file, NewContent& content);
// The same for a text held whole; in place, `text` must outlive the result.
PreparedSave PrepareSave(LoadedFile file, TextView text);

// Makes the prepared content the file's content, if the file's name still
// holds the file that was loaded, with the size and times it had, and no
// other program opened it for writing since (its read lease is whole); the
// file is then let go, and its file system is remembered in `flush`. Throws
// EFChangedError, writing nothing, when the file was changed, replaced or
// removed since its load, opened for writing by another program, or, where
// another program had it open for writing at the load, no longer reads as
// it did (read again once the new file has the name, which it then gives
// back); EFCreateError when another program has a file to be written in
// place open (Why::InUse) or no copy of its old content could be made (the
// state folder's reason); EWriteError when writing failed
// (the old content is kept, or put back; the reason names a copy that
// stays), or when the file was saved but a name stayed behind (Why::OldFileLeft,
// Why::CopyLeft, Why::CopyPathLeft).
void PutInPlace(PreparedSave save, PendingFlush& flush);

// Both steps at once.
void SaveTextFile(LoadedFile file, TextView text, PendingFlush& flush);

}  // namespace okikae
