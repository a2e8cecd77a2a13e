#include "charsets/code_page_charsets.h"

namespace okikae::charsets {

namespace {

struct Charset {
  unsigned code_page;
  const char* shown;  // ICU's name
  const char* iconv;  // the C library's name
  bool single_byte;
};

// The code pages of more than one byte a character, and the single-byte ones
// outside the numbered runs (CP1250..CP1258, ISO-8859-n) below.
constexpr Charset kCharsets[] = {
    {932, "CP932", "CP932", false},
    {936, "GBK", "CP936", false},
    // ICU takes "CP949" for IBM's code page of that number, which lacks the
    // Hangul that Windows adds; its "windows-949" is the Windows one, which
    // the C library calls CP949 (UHC).
    {949, "windows-949", "CP949", false},
    {950, "BIG5", "CP950", false},
    // The C library's EUC-JP maps A1 C1 to WAVE DASH, as JIS does; its
    // EUC-JP-MS takes the Microsoft forms, as ICU's EUC-JP does (where the two
    // still differ: cli/code_page_differences.cpp).
    {20932, "EUC-JP", "EUC-JP-MS", false},
    // Qt's converters know no Johab, so the window takes code page 1361 as
    // UTF-8; the command line converts as the window does.
    {1361, "JOHAB", "UTF-8", false},
    {874, "CP874", "CP874", true},
    {20866, "KOI8-R", "KOI8-R", true},
    {21866, "KOI8-U", "KOI8-U", true},
    {28603, "ISO-8859-13", "ISO-8859-13", true},
    {28605, "ISO-8859-15", "ISO-8859-15", true},
    {20127, "US-ASCII", "US-ASCII", true},
};

constexpr Charset kUtf8 = {65001, "UTF-8", "UTF-8", false};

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
  return CharsetOfCodePage(code_page).shown;
}

std::string IconvNameOfCodePage(unsigned code_page) {
  if (IsWindowsSingleByte(code_page) || IsIsoSingleByte(code_page)) return CharsetNameOfCodePage(code_page);
  return CharsetOfCodePage(code_page).iconv;
}

// Only the Japanese code pages fold: 932, and EUC-JP (20932), whose
// converter takes the same Microsoft forms (A1 C1 is U+FF5E). The Chinese
// and Korean code pages have no such split between what their input methods
// type and what their Windows mappings hold.
bool FoldsJisForms(unsigned code_page) { return code_page == 932 || code_page == 20932; }

bool CharsetFoldsJisForms(const std::string& charset) {
  for (const Charset& known : kCharsets)
    if (known.shown == charset) return FoldsJisForms(known.code_page);
  return false;
}

bool IsSingleByte(unsigned code_page) {
  return IsWindowsSingleByte(code_page) || IsIsoSingleByte(code_page) ||
         CharsetOfCodePage(code_page).single_byte;
}

}  // namespace okikae::charsets
