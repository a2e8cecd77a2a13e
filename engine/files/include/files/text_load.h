#pragma once
// Loading a listed file into the before box, holding on to the file so that
// its save finds that very file again.
#include <string>

#include "files/loaded_file.h"
#include "files/run_guards.h"
#include "files/text_box.h"

namespace okikae {

// Reads the whole file at `path` (a regular file only), makes its line breaks
// CR LF and puts the text into `before_box` (left alone when equal). Redraw of
// the box is off meanwhile and is switched on again, with a repaint, also on
// failure. A listed symbolic link is followed to its file at this moment, by
// the kernel (its rules for links apply); what the save needs to find that
// file again is returned, the file held open under a shared advisory lock,
// taken without waiting. Nothing but a regular file is ever opened.
// Throws EFOpenError (cannot open; not a regular file; locked for writing; a
// copy of an unfinished save of it is in the state folder, as `guards` know),
// EFReadError (NUL byte, 2 GiB or more, short read; before the box changes),
// EBoxCapacityError (the box refuses the text), EOutOfMemory.
LoadedFile LoadTextFile(const std::string& path, TextBox& before_box, const RunGuards& guards);
// The same, with the guards gathered for this one file.
LoadedFile LoadTextFile(const std::string& path, TextBox& before_box);

}  // namespace okikae
