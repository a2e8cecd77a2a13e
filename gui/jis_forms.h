#pragma once
// Characters typed under a Japanese code page (932, and EUC-JP) in the forms that Linux input methods
// and other JIS-minded programs give them, folded to the characters of the
// same code that a Japanese Windows user types.
#include <QChar>
#include <QString>

namespace okikae::gui {

// The code page 932 character that stands at the same Shift_JIS code as
// `c` does in the JIS mapping (U+301C WAVE DASH -> U+FF5E FULLWIDTH TILDE,
// ...); any other character unchanged.
char16_t FoldJisFormToCp932(char16_t c);

// `text` with every such character folded.
QString FoldJisFormsToCp932(QString text);

}  // namespace okikae::gui
