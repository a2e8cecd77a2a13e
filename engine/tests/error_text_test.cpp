/*
 * Checks when ErrorBoxText puts a full stop after a message. The table runs with single bytes
 * only, and two further tests give the same bytes with and without two-byte characters. The text
 * model is not passed to ErrorBoxText but set beforehand, so each test opens a ScopedTextModel and
 * picks its model before the call.
 */
#include "engine/error_text.h"

#include <gtest/gtest.h>

#include "engine/tests/text_model_fixture.h"

namespace okikae {
namespace {

using testing::ScopedTextModel;
using testing::UseCodePage932;
using testing::UseSingleBytesOnly;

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

// The last character decides: "/" (0x2F) is just above "." (0x2E) and gets a full stop, "," (0x2C)
// is below and gets none. The Japanese text ends in a byte above 0x7F, which must compare as
// unsigned.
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
    [](const auto& info) { return std::string(info.param.name); });

// Under code page 932 a two-byte character counts whole: its first byte is
// above ".", so a full stop follows although its second byte is below ".".
TEST(ErrorBoxText, TwoByteCharacterCountsWholeUnderCodePage932) {
  ScopedTextModel scope;
  UseCodePage932();
  EXPECT_EQ(ErrorBoxText("x\x82\x20"), "x\x82\x20.");
  // Here the pair is the whole message, with no byte before it.
  EXPECT_EQ(ErrorBoxText("\x82\x20"), "\x82\x20.");
}

TEST(ErrorBoxText, SameBytesWithoutTwoByteCharactersEndInASpace) {
  ScopedTextModel scope;
  UseSingleBytesOnly();
  EXPECT_EQ(ErrorBoxText("x\x82\x20"), "x\x82\x20");
}

}  // namespace
}  // namespace okikae
