#pragma once
// The names under which the converters know each code page the programs take.
#include <string>

namespace okikae::charsets {

// The name under which ICU's converters, which both programs take, know a
// code page ("CP932", "UTF-8", "CP1252", "windows-949", ...), which is also
// the name messages show; UTF-8's for a code page not known. Code page 932
// is always CP932, never SHIFT_JIS. Johab, which ICU lacks, is the C
// library's JOHAB (charsets/johab_converter.h).
std::string CharsetNameOfCodePage(unsigned code_page);
inline constexpr const char* kJohabCharset = "JOHAB";

// Whether typed text is folded from the JIS forms to code page 932's
// (charsets/jis_forms.h) before it becomes bytes of the code page: under the
// Japanese code pages only.
bool FoldsJisForms(unsigned code_page);
// The same for the code page of that ICU name (CharsetNameOfCodePage).
bool CharsetFoldsJisForms(const std::string& charset);

}  // namespace okikae::charsets
