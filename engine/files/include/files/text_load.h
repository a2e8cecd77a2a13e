#pragma once
// Loading a listed file's text, holding on to the file so that its save finds
// that very file again.
#include <string>
#include <vector>

#include "files/loaded_file.h"
#include "files/run_guards.h"
#include "text/text.h"
#include "text/text_model.h"

namespace okikae {

// The advisory lock a load takes: shared, or exclusive at once for a file
// that is to be saved (see PrepareSave), where another program's shared
// lock then refuses the load itself.
enum class LoadLock { Shared, ForSaving };

// A file found for a load and not yet opened: the folder held, and the file
// itself held without being opened (O_PATH), as its statx showed it.
struct FoundFile {
  LoadedFile loaded;  // all but the open file
  UniqueFd handle;
  // The copies in the state folder named after the file's inode: the open
  // decides whether one is this file's (files/leftover_copy.h).
  std::vector<std::string> leftover_copies;
};

// A loaded file: the file held, and its text.
struct LoadedText {
  LoadedFile file;
  Text text;
};

// Reads the whole file at `path` (a regular file only) and makes its line
// breaks CR LF, stepping over `model`'s two-byte characters. A listed symbolic link is followed to its file at this
// moment, by the kernel (its rules for links apply); what the save needs to
// find that file again is returned with the text, the file held open under a
// shared advisory lock, taken without waiting, and under a read lease where
// the kernel grants one (files/writer_watch.h). Nothing but a regular file is
// ever opened.
// Throws EFOpenError (cannot open; not a regular file; locked for writing; a
// copy of an unfinished save of it is in the state folder, as `guards` know,
// and it is still the file that save left, or changed since, or the copy
// does not tell: Why::LeftoverCopy, LeftoverCopyChanged, LeftoverCopyUnrecorded;
// a file `guards` protect, files/protected_files.h),
// EFReadError (NUL byte, 2 GiB or more, short read), EOutOfMemory.
LoadedText LoadTextFile(const std::string& path, const TextModel& model, const RunGuards& guards,
                        LoadLock lock = LoadLock::Shared);
// The same, under the process's text model, with the guards gathered for
// this one file.
LoadedText LoadTextFile(const std::string& path);

// The file at `path` found and held as LoadTextFile does, with the same
// refusals, but not read: its bytes are read as its save makes the new
// content (files/new_content.h), so that any size goes. Throws EFOpenError.
LoadedFile OpenTextFile(const std::string& path, const RunGuards& guards,
                        LoadLock lock = LoadLock::Shared);

// The two halves of either: the file found, with every refusal that needs
// no open (EFOpenError), so that a caller may look at what was found before
// anything opens it; then that very file opened and locked, and read.
FoundFile FindTextFile(const std::string& path, const RunGuards& guards);
LoadedText LoadFoundFile(FoundFile found, const TextModel& model, LoadLock lock = LoadLock::Shared);
LoadedFile OpenFoundFile(FoundFile found, LoadLock lock = LoadLock::Shared);

}  // namespace okikae
