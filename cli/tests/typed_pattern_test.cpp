// -s and -r texts as the run searches for them: converted from the
// terminal's code set to the chosen code page as the window converts what is
// typed, or refused naming the option; never a "?".
#include "cli/typed_pattern.h"

#include <gtest/gtest.h>

#include <string>

#include "messages/usage_error.h"
#include "testsupport/named_rows.h"

namespace okikae::cli {
namespace {

using test_support::PrintTo;

// One case: what is typed, under which code pages, and which outcome must follow. Exactly one of
// bytes and complaint is filled, and the other stays empty.
struct TypedRow {
  const char* name;
  std::string typed;
  // Given without its dash, which the code under test adds.
  char option;
  unsigned terminal;
  unsigned run;
  std::string bytes;      // what the run searches for, when converted
  std::string complaint;  // the usage error, when refused (the C locale quotes)
};

class TypedPattern : public ::testing::TestWithParam<TypedRow> {};

// Handles both outcomes in one body. An exception other than UsageError escapes and fails the
// test.
TEST_P(TypedPattern, IsConvertedOrRefused) {
  const TypedRow& row = GetParam();
  try {
    EXPECT_EQ(TypedPatternInCodePage(row.typed, row.option, row.terminal, row.run), row.bytes);
    // Catches a row that should have been refused: its complaint is not empty, so returning at all
    // fails here.
    EXPECT_EQ(row.complaint, "") << "converted";
  } catch (const messages::UsageError& error) {
    // A row meant to convert has an empty complaint, so an unexpected refusal fails here and
    // prints its message.
    EXPECT_EQ(std::string(error.what()), row.complaint);
  }
}

// The bytes 61 FF pass when both code pages are 65001, since nothing is decoded, but are refused
// when the run uses 932. Folding does not round-trip: U+301C becomes 81 60 in 932, while 81 60
// from a 932 terminal becomes U+FF5E. In the Hangul row the leading a fits, so only the second
// character is named, its UTF-8 bytes ED 95 9C quoted in octal as 355 225 234.
INSTANTIATE_TEST_SUITE_P(
    Rows, TypedPattern,
    ::testing::Values(
        TypedRow{"SameCodePageIsBytes", "a\xff", 's', 65001, 65001, "a\xff", ""},
        TypedRow{"AsciiTerminalIsBytes", "\xe6\x97\xa7", 's', 20127, 932, "\xe6\x97\xa7", ""},
        TypedRow{"Utf8IntoCp932", "旧の", 's', 65001, 932, "\x8b\x8c\x82\xcc", ""},
        TypedRow{"NecCharacterIntoCp932", "①", 'r', 65001, 932, "\x87\x40", ""},
        TypedRow{"WaveDashFoldsIntoCp932", "\u301C", 's', 65001, 932, "\x81\x60", ""},
        TypedRow{"YenSignIsTheSingleByte5C", "\u00A5", 's', 65001, 932, "\\", ""},
        TypedRow{"WaveDashFoldsIntoEucJp", "\u301C", 's', 65001, 20932, "\xa1\xc1", ""},
        TypedRow{"Utf8IntoEucJp", "旧", 'r', 65001, 20932, "\xb5\xec", ""},
        TypedRow{"LineBreaksStayAsTyped", "a\nb\r\nc\r", 's', 65001, 932, "a\nb\r\nc\r", ""},
        TypedRow{"Cp932IntoUtf8", "\x8b\x8c\x81\x60", 's', 932, 65001, "旧\uFF5E", ""},
        TypedRow{"Utf8IntoCp1252", "é€", 'r', 65001, 1252, "\xe9\x80", ""},
        TypedRow{"Utf8IntoGbk", "中", 's', 65001, 936, "\xd6\xd0", ""},
        TypedRow{"HangulNotInCp932", "a한", 's', 65001, 932, "",
                 "option -s: code page 932 cannot hold the character ''$'\\355\\225\\234'"},
        TypedRow{"EmojiNotInCp932", "😀", 'r', 65001, 932, "",
                 "option -r: code page 932 cannot hold the character ''$'\\360\\237\\230\\200'"},
        TypedRow{"KanaNotInCp1252", "xあ", 'r', 65001, 1252, "",
                 "option -r: code page 1252 cannot hold the character ''$'\\343\\201\\202'"},
        TypedRow{"InvalidUtf8", "a\xff", 's', 65001, 932, "",
                 "option -s: the text is not valid in the locale's code set (UTF-8)"},
        TypedRow{"CutUtf8", "\xe6\x97", 'r', 65001, 932, "",
                 "option -r: the text is not valid in the locale's code set (UTF-8)"},
        TypedRow{"LoneLeadByteOfCp932", "a\x81", 's', 932, 65001, "",
                 "option -s: the text is not valid in the locale's code set (CP932)"}),
    test_support::RowName());

}  // namespace
}  // namespace okikae::cli
