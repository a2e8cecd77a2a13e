#pragma once
// Characters typed under a Japanese code page (932, and EUC-JP) in the forms that Linux input methods
// and other JIS-minded programs give them, folded to the characters of the
// same code that a Japanese Windows user types.
namespace okikae::charsets {

// The code page 932 character that stands at the same Shift_JIS code as
// `c` does in the JIS mapping (U+301C WAVE DASH -> U+FF5E FULLWIDTH TILDE,
// ...); any other character unchanged.
char32_t FoldJisFormToCp932(char32_t c);

}  // namespace okikae::charsets
