/*
 * Checks when ErrorBoxText adds a full stop: it does so when the first byte of the last character
 * is above ".", and it leaves an empty message empty. ErrorBoxText takes no model argument, so
 * each test first creates a ScopedTextModel and then selects the model the call is to use. The
 * table runs with single bytes only; the tests after it show that the same final bytes can end
 * differently once two-byte characters count.
 */
#include "text/error_text.h"

#include <gtest/gtest.h>

#include "testsupport/text_model_scope.h"
#include "testsupport/named_rows.h"

namespace okikae {
namespace {

using test_support::PrintTo;

using test_support::ScopedTextModel;
using test_support::UseCodePage932;
using test_support::UseSingleBytesOnly;

struct ErrorTextCase {
  const char* name;
  std::string message;
  std::string shown;
};

class ErrorBoxTextTable : public ::testing::TestWithParam<ErrorTextCase> {};

TEST_P(ErrorBoxTextTable, AppendsAFullStopOnlyWhereTheRuleSays) {
  ScopedTextModel scope;
  UseSingleBytesOnly();
  EXPECT_EQ(ErrorBoxText(GetParam().message), GetParam().shown);
}

// Slash and Comma lie on either side of the limit: "/" is 0x2F, one above "." at 0x2E, while ","
// is 0x2C. The Japanese message ends in the UTF-8 byte 0x93, which is above 0x2E only when
// compared as an unsigned value.
INSTANTIATE_TEST_SUITE_P(
    Messages, ErrorBoxTextTable,
    ::testing::Values(
        ErrorTextCase{"JapaneseCharacter", "ファイル a.txt は開けません",
                      "ファイル a.txt は開けません."},
        ErrorTextCase{"FullStop", "done.", "done."},
        ErrorTextCase{"ClosingParenthesis", "failed (No space left on device)",
                      "failed (No space left on device)"},
        ErrorTextCase{"Space", "trailing ", "trailing "},
        ErrorTextCase{"Empty", "", ""},
        ErrorTextCase{"Letter", "abc", "abc."},
        ErrorTextCase{"Digit", "code 7", "code 7."},
        ErrorTextCase{"Slash", "a/", "a/."},
        ErrorTextCase{"Comma", "a,", "a,"}),
    test_support::RowName());

// Under code page 932 a two-byte character counts whole: its first byte is
// above ".", so a full stop follows although its second byte is below ".".
TEST(ErrorBoxText, TwoByteCharacterCountsWholeUnderCodePage932) {
  ScopedTextModel scope;
  UseCodePage932();
  EXPECT_EQ(ErrorBoxText("x\x82\x20"), "x\x82\x20.");
  EXPECT_EQ(ErrorBoxText("\x82\x20"), "\x82\x20.");
}

TEST(ErrorBoxText, SameBytesWithoutTwoByteCharactersEndInASpace) {
  ScopedTextModel scope;
  UseSingleBytesOnly();
  EXPECT_EQ(ErrorBoxText("x\x82\x20"), "x\x82\x20");
}

}  // namespace
}  // namespace okikae
