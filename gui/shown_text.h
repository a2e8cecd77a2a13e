#pragma once
// Text the program did not write itself (file names, typed characters) as
// the window shows it: a control character would otherwise act on the
// display instead of showing (a line break splits a name, U+202E turns the
// rest of a line around so that "txt.exe" reads "exe.txt"), so each shows as
// an escape.
#include <QString>
#include <QStringView>

#include <string_view>

#include "gui/code_page.h"

namespace okikae::gui {

// Every C0 control, DEL, C1 control, line or paragraph separator and bidi
// control written out: \t \n \r (and \a \b \v \f) by their letters, the
// other C0 controls and DEL as \xHH, the rest as \uHHHH. Everything else
// stays as it is.
QString WithControlsEscaped(QStringView text);

// A file name's bytes as the window shows them, in the list and in
// messages alike: decoded with the code page, controls escaped.
QString ShownFileName(std::string_view bytes, const CodePageText& code_page);

}  // namespace okikae::gui
