#pragma once
// The two message boxes of the program: the completion box ("Finished!"
// at the end of a run) and the error box (a failure that left a handler).
// Both are modal, captioned with the title they are given, and return when
// the user has closed them.
#include <QString>

#include <string>
#include <string_view>
#include <vector>

#include "gui/code_page.h"

namespace okikae::gui {

// A failure's message for display: the fixed wording is UTF-8, a path in it
// is the file system's bytes, so runs of valid UTF-8 are read as UTF-8 and
// any other byte with the text model's code page. Control characters show
// escaped (gui/shown_text.h).
QString DisplayTextOfMessage(std::string_view message, const CodePageText& code_page);

// The same for a failure's message that names `paths` (each filled in where
// the message had %s, in this order): each path shows as the file list shows
// it, decoded with the code page alone, even where its bytes would also read
// as UTF-8.
QString DisplayTextOfFailure(std::string_view message, const std::vector<std::string>& paths,
                             const CodePageText& code_page);

// No icon, a plain "OK" button (default and cancel button), centred on the
// active window (on the screen when there is none).
void ShowCompletionBox(const QString& title, const QString& text);

// The error icon and one "OK" button; the focus comes back afterwards.
void ShowErrorBox(const QString& title, const QString& text);

}  // namespace okikae::gui
