#pragma once
// Loading a listed file into the before box, and saving the after box over
// the file, without ever losing the file's old content.
#include <string>

#include "engine/pending_flush.h"
#include "engine/text_box.h"

namespace okikae {

// Reads the whole file at `path` (a regular file only), makes its line breaks
// CR LF and puts the text into `before_box` (left alone when equal). Redraw of
// the box is off meanwhile and is switched on again, with a repaint, also on
// failure. Holds a shared advisory lock while reading.
// Throws EFOpenError (cannot open, not a regular file, locked for writing),
// EFReadError (NUL byte, 2 GiB or more, short read; before the box changes),
// EBoxCapacityError (the box refuses the text), EOutOfMemory.
void LoadTextFile(const std::string& path, TextBox& before_box);

// Writes the after box's whole text over the file at `path`. The new content
// goes to a new file beside the old one, which takes the old one's place only
// once every byte is written; permission bits, owner and group are kept, a
// symbolic link stays a link and its target is rewritten. A file with several
// hard links, or in a folder where no new file can be made, is rewritten in
// place after reserving its space. Holds an exclusive advisory lock on the
// old file until the new content is complete (in place: until it is
// written), and remembers the file's file system in `flush`.
// Throws EFCreateError (cannot be opened for writing, locked by another
// program; the file keeps its content), EWriteError (a write failed; the
// old content is kept, no stray file remains), EOutOfMemory.
void SaveTextFile(const std::string& path, const TextBox& after_box, PendingFlush& flush);

}  // namespace okikae
