// The names of each code page the programs take, for the converters (ICU's,
// and the C library's for Johab) and for messages.
#include "charsets/code_page_charsets.h"

#include <gtest/gtest.h>
#include <iconv.h>
#include <unicode/ucnv.h>

#include <cstring>

#include "text/locale_posix.h"

namespace okikae::charsets {
namespace {

struct CharsetRow {
  unsigned code_page;
  const char* expect;
};

TEST(CharsetNameOfCodePage, NamesForConversion) {
  const CharsetRow rows[] = {
      {932, "CP932"},   {65001, "UTF-8"},      {936, "GBK"},          {949, "windows-949"},
      {950, "BIG5"},    {20932, "EUC-JP"},     {1252, "CP1252"},      {1251, "CP1251"},
      {28591, "ISO-8859-1"}, {28605, "ISO-8859-15"}, {20866, "KOI8-R"},
  };
  for (const CharsetRow& row : rows)
    EXPECT_EQ(CharsetNameOfCodePage(row.code_page), row.expect) << row.code_page;
}

bool TheCLibraryConverts(const char* name) {
  for (const auto& [to, from] : {std::pair{name, "UTF-32LE"}, std::pair{"UTF-32LE", name}}) {
    const iconv_t converter = iconv_open(to, from);
    if (converter == reinterpret_cast<iconv_t>(-1)) return false;
    iconv_close(converter);
  }
  return true;
}

// ICU's converter of that name, not its UTF-8 under another name.
bool IcuConverts(const std::string& name, unsigned code_page) {
  UErrorCode status = U_ZERO_ERROR;
  UConverter* converter = ucnv_open(name.c_str(), &status);
  if (U_FAILURE(status)) return false;
  const bool utf8 = std::strcmp(ucnv_getName(converter, &status), "UTF-8") == 0;
  ucnv_close(converter);
  return utf8 == (code_page == 65001);
}

TEST(CharsetNameOfCodePage, IcuOrForJohabTheCLibraryConvertsEveryKnownCodePage) {
  int known = 0;
  for (unsigned code_page = 1; code_page <= 65535; ++code_page) {
    if (!IsKnownCodePage(code_page)) continue;
    ++known;
    const std::string name = CharsetNameOfCodePage(code_page);
    if (code_page == 1361) {
      EXPECT_EQ(name, kJohabCharset);
      EXPECT_TRUE(TheCLibraryConverts(kJohabCharset));
      continue;
    }
    EXPECT_TRUE(IcuConverts(name, code_page)) << code_page << " as " << name;
  }
  EXPECT_GT(known, 20);
}

TEST(CharsetNameOfCodePage, UnknownCodePageIsUtf8) {
  EXPECT_EQ(CharsetNameOfCodePage(437), "UTF-8");
}

// The JIS forms fold under the Japanese code pages alone, by number or by
// the name the window's converters take.
TEST(FoldsJisForms, OnlyTheJapaneseCodePages) {
  for (unsigned code_page : {932u, 20932u, 936u, 949u, 950u, 1252u, 65001u}) {
    const bool japanese = code_page == 932 || code_page == 20932;
    EXPECT_EQ(FoldsJisForms(code_page), japanese) << code_page;
    EXPECT_EQ(CharsetFoldsJisForms(CharsetNameOfCodePage(code_page)), japanese) << code_page;
  }
}

}  // namespace
}  // namespace okikae::charsets
