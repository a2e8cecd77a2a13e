// Typed characters as bytes of a code page and back, with the window's
// converters (ICU's, the C library's for Johab), held and refused as the
// window holds and refuses them (which gui/tests/conversion_agreement_test.cpp
// checks over every character).
#include "cli/code_page_conversion.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "testsupport/named_rows.h"

namespace okikae::cli {
namespace {

using test_support::PrintTo;

struct ConversionRow {
  const char* name;
  unsigned code_page;
  std::u32string text;
  std::optional<std::string> bytes;  // nullopt: the code page cannot hold the text
};

class Conversion : public ::testing::TestWithParam<ConversionRow> {};

TEST_P(Conversion, HoldsTextAsBytesAndBack) {
  const ConversionRow& row = GetParam();
  const CodePageConversion conversion(row.code_page);
  EXPECT_EQ(conversion.EncodeHeld(row.text), row.bytes);
  if (row.bytes) {
    // The JIS forms come back as the code page's own.
    const std::optional<std::u32string> back = conversion.DecodeValid(*row.bytes);
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(conversion.EncodeHeld(*back), row.bytes);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Rows, Conversion,
    ::testing::Values(
        ConversionRow{"KanjiInCp932", 932, U"\u65E7\u306E", "\x8b\x8c\x82\xcc"},
        ConversionRow{"WaveDashFoldsInCp932", 932, U"\u301C", "\x81\x60"},
        ConversionRow{"WaveDashFoldsInEucJp", 20932, U"\u301C", "\xa1\xc1"},
        ConversionRow{"WaveDashStaysInUtf8", 65001, U"\u301C", "\xe3\x80\x9c"},
        ConversionRow{"HangulNotInCp932", 932, U"a\uD55C", std::nullopt},
        ConversionRow{"EmojiInUtf8", 65001, U"\U0001F600", "\xf0\x9f\x98\x80"},
        // Where ICU's tables, which the window takes, differ from the C
        // library's: ICU's way.
        ConversionRow{"ControlsRotateInCp932", 932, U"\u001A\u007F", "\x7f\x1c"},
        ConversionRow{"BoxDrawingAsWindowsWritesItInBig5", 950, U"\u2550", "\xf9\xf9"},
        ConversionRow{"UserDefinedAreaInGbk", 936, U"\uE000", "\xaa\xa1"},
        ConversionRow{"UndefinedByteIsItsC1ControlInCp1252", 1252, U"\u0081", "\x81"},
        ConversionRow{"EuroSignNotInIbmThai", 874, U"\u20AC", std::nullopt},
        // ICU's substitute for what CP932 cannot hold, as the window takes it.
        ConversionRow{"ReplacementCharacterNotInCp932", 932, U"\uFFFD", std::nullopt},
        ConversionRow{"NecRowInEucJp", 20932, U"\u2160", "\xad\xb5"},
        // One byte a character: neither composed nor decomposed.
        ConversionRow{"LetterAndAccentInCp1258", 1258, U"A\u0300", "A\xcc"},
        ConversionRow{"PrecomposedNotInCp1258", 1258, U"\u1EA0", std::nullopt},
        // The window's UTF-8 decoder drops a leading byte order mark.
        ConversionRow{"LeadingByteOrderMarkNotInUtf8", 65001, U"\uFEFFa", std::nullopt},
        ConversionRow{"LaterByteOrderMarkInUtf8", 65001, U"a\uFEFF", "a\xef\xbb\xbf"},
        // Johab with the C library's converter, 5C the backslash as on
        // Windows rather than its won sign (KS X 1003).
        ConversionRow{"HangulInJohab", 1361, U"\uD55C\uAD6D\uC5B4", "\xd0\x65\x8a\x82\xb4\xe1"},
        ConversionRow{"BackslashInJohab", 1361, U"C:\\", "C:\x5c"},
        ConversionRow{"WonSignNotInJohab", 1361, U"\u20A9", std::nullopt}),
    test_support::RowName());

struct InvalidRow {
  const char* name;
  unsigned code_page;
  std::string bytes;
};

class InvalidBytes : public ::testing::TestWithParam<InvalidRow> {};

TEST_P(InvalidBytes, AreNoText) {
  const InvalidRow& row = GetParam();
  EXPECT_EQ(CodePageConversion(row.code_page).DecodeValid(row.bytes), std::nullopt);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, InvalidBytes,
    ::testing::Values(InvalidRow{"CutUtf8", 65001, "\xe6\x97"},
                      InvalidRow{"StrayByteInUtf8", 65001, "a\xff"},
                      InvalidRow{"EncodedSurrogateInUtf8", 65001, "\xed\xa0\x80"},
                      InvalidRow{"LoneLeadByteInCp932", 932, "a\x81"},
                      // Decodes, but Windows writes the character as F9 F9.
                      InvalidRow{"SecondFormOfBoxDrawingInBig5", 950, "\xa2\xa4"},
                      InvalidRow{"EuroSignByteInIbmThai", 874, "\x80"},
                      InvalidRow{"CutHangulInJohab", 1361, "a\xd0"},
                      InvalidRow{"SubstituteOfCp932", 932, "\xfc\xfc"}),
    test_support::RowName());

}  // namespace
}  // namespace okikae::cli
