#pragma once
// The names under which the converters know each code page the programs take.
#include <string>

namespace okikae::charsets {

// The name under which Qt's converters (ICU) know a code page ("CP932",
// "UTF-8", "CP1252", "windows-949", ...), which is also the name messages
// show. Code page 932 is always CP932, never SHIFT_JIS.
std::string CharsetNameOfCodePage(unsigned code_page);

// The name under which the C library's converters (iconv) know the same
// code page: of its converters, the one that maps nearest to ICU's.
std::string IconvNameOfCodePage(unsigned code_page);

// Whether typed text is folded from the JIS forms to code page 932's
// (charsets/jis_forms.h) before it becomes bytes of the code page: under the
// Japanese code pages only.
bool FoldsJisForms(unsigned code_page);
// The same for the code page of that ICU name (CharsetNameOfCodePage).
bool CharsetFoldsJisForms(const std::string& charset);

// Whether each byte of the code page is one character, and each character
// one byte.
bool IsSingleByte(unsigned code_page);

}  // namespace okikae::charsets
