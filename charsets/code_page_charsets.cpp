#include "charsets/code_page_charsets.h"

namespace okikae::charsets {

namespace {

struct Charset {
  unsigned code_page;
  const char* name;  // ICU's, or for Johab the C library's
};

// The code pages of more than one byte a character, and the single-byte ones
// outside the numbered runs (CP1250..CP1258, ISO-8859-n) below.
constexpr Charset kCharsets[] = {
    {932, "CP932"},
    {936, "GBK"},
    // ICU takes "CP949" for IBM's code page of that number, which lacks the
    // Hangul that Windows adds; its "windows-949" is the Windows one.
    {949, "windows-949"},
    {950, "BIG5"},
    // ICU's EUC-JP takes the Microsoft forms (A1 C1 is U+FF5E), as CP932 does.
    {20932, "EUC-JP"},
    // ICU has no Johab; both programs take the C library's.
    {1361, kJohabCharset},
    {874, "CP874"},
    {20866, "KOI8-R"},
    {21866, "KOI8-U"},
    {28603, "ISO-8859-13"},
    {28605, "ISO-8859-15"},
    {20127, "US-ASCII"},
};

constexpr Charset kUtf8 = {65001, "UTF-8"};

bool IsWindowsSingleByte(unsigned code_page) { return code_page >= 1250 && code_page <= 1258; }
bool IsIsoSingleByte(unsigned code_page) { return code_page >= 28591 && code_page <= 28599; }

// The known code page's names; UTF-8's for any other.
Charset CharsetOfCodePage(unsigned code_page) {
  for (const Charset& charset : kCharsets)
    if (charset.code_page == code_page) return charset;
  return kUtf8;
}

}  // namespace

std::string CharsetNameOfCodePage(unsigned code_page) {
  if (IsWindowsSingleByte(code_page)) return "CP" + std::to_string(code_page);
  if (IsIsoSingleByte(code_page)) return "ISO-8859-" + std::to_string(code_page - 28590);
  return CharsetOfCodePage(code_page).name;
}

// Only the Japanese code pages fold: 932, and EUC-JP (20932), whose
// converter takes the same Microsoft forms (A1 C1 is U+FF5E). The Chinese
// and Korean code pages have no such split between what their input methods
// type and what their Windows mappings hold.
bool FoldsJisForms(unsigned code_page) { return code_page == 932 || code_page == 20932; }

bool CharsetFoldsJisForms(const std::string& charset) {
  for (const Charset& known : kCharsets)
    if (known.name == charset) return FoldsJisForms(known.code_page);
  return false;
}

}  // namespace okikae::charsets
