#include "gui/jis_forms.h"

namespace okikae::gui {

namespace {

struct Fold {
  char16_t jis;
  char16_t cp932;
};

// The codes where the other published mappings of Shift_JIS (the Unicode
// Consortium's tables, and the JIS-minded converters of glibc and Java that
// Linux input methods follow) and Microsoft's code page 932 give different
// characters, from the table of Shift_JIS conversion differences in "XML
// Japanese Profile" (W3C Note, 14 April 2000; the English edition of JIS TR
// X 0015). Each other form folds to the character code page 932 holds at
// that code, so that what is typed matches what Windows programs wrote:
// WAVE DASH is searched as 81 60. The table's 81 5F is left out: there the
// other form is U+005C, which is typed as the backslash of 5C.
constexpr Fold kFolds[] = {
    {u'\u00A2', u'\uFFE0'},  // 81 91 CENT SIGN
    {u'\u00A3', u'\uFFE1'},  // 81 92 POUND SIGN
    {u'\u00A5', u'\u005C'},  // 5C    YEN SIGN, the single-byte 5C
    {u'\u00AC', u'\uFFE2'},  // 81 CA NOT SIGN
    {u'\u2014', u'\u2015'},  // 81 5C EM DASH
    {u'\u2016', u'\u2225'},  // 81 61 DOUBLE VERTICAL LINE
    {u'\u203E', u'\u007E'},  // 7E    OVERLINE, the single-byte 7E
    {u'\u2212', u'\uFF0D'},  // 81 7C MINUS SIGN
    {u'\u301C', u'\uFF5E'},  // 81 60 WAVE DASH
};

}  // namespace

char16_t FoldJisFormToCp932(char16_t c) {
  for (const Fold& fold : kFolds)
    if (fold.jis == c) return fold.cp932;
  return c;
}

QString FoldJisFormsToCp932(QString text) {
  for (QChar& c : text) c = QChar(FoldJisFormToCp932(c.unicode()));
  return text;
}

}  // namespace okikae::gui
