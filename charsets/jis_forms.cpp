#include "charsets/jis_forms.h"

namespace okikae::charsets {

namespace {

struct Fold {
  char32_t jis;
  char32_t cp932;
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
    {U'\u00A2', U'\uFFE0'},  // 81 91 CENT SIGN
    {U'\u00A3', U'\uFFE1'},  // 81 92 POUND SIGN
    {U'\u00A5', U'\u005C'},  // 5C    YEN SIGN, the single-byte 5C
    {U'\u00AC', U'\uFFE2'},  // 81 CA NOT SIGN
    {U'\u2014', U'\u2015'},  // 81 5C EM DASH
    {U'\u2016', U'\u2225'},  // 81 61 DOUBLE VERTICAL LINE
    {U'\u203E', U'\u007E'},  // 7E    OVERLINE, the single-byte 7E
    {U'\u2212', U'\uFF0D'},  // 81 7C MINUS SIGN
    {U'\u301C', U'\uFF5E'},  // 81 60 WAVE DASH
};

}  // namespace

char32_t FoldJisFormToCp932(char32_t c) {
  for (const Fold& fold : kFolds)
    if (fold.jis == c) return fold.cp932;
  return c;
}

}  // namespace okikae::charsets
