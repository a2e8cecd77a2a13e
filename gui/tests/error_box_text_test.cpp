/*
 * Checks when ErrorBoxText ends a message with a full stop: it goes by the first byte of the last
 * character and adds one when that byte is above the full stop's own 2E. An empty message stays
 * empty. The text model passed in decides where the last character begins, so the same bytes can
 * give different results.
 */
#include "gui/error_box_text.h"

#include <gtest/gtest.h>

#include "testsupport/text_model_scope.h"
#include "testsupport/named_rows.h"

namespace okikae::gui {
namespace {

using test_support::PrintTo;

struct ErrorTextCase {
  const char* name;
  std::string message;
  std::string shown;
  bool code_page_932 = false;  // else every byte is a character
};

class ErrorBoxTextTable : public ::testing::TestWithParam<ErrorTextCase> {};

TEST_P(ErrorBoxTextTable, AppendsAFullStopOnlyWhereTheRuleSays) {
  const TextModel model =
      GetParam().code_page_932 ? test_support::CodePage932() : test_support::SingleBytesOnly();
  EXPECT_EQ(ErrorBoxText(model, GetParam().message), GetParam().shown);
}

// A slash is 2F and gets a full stop; a comma (2C), a closing parenthesis (29) and a space (20) do
// not. Bytes count as unsigned: the Japanese row ends in 93, which is above 2E.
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
        ErrorTextCase{"Comma", "a,", "a,"},
        // Under code page 932 a two-byte character counts whole: its first
        // byte is above ".", so a full stop follows although its second
        // byte is below ".".
        ErrorTextCase{"TwoByteCharacterCountsWholeUnderCodePage932", "x\x82\x20",
                      "x\x82\x20.", true},
        ErrorTextCase{"TwoByteCharacterAloneUnderCodePage932", "\x82\x20", "\x82\x20.", true},
        ErrorTextCase{"SameBytesWithoutTwoByteCharactersEndInASpace", "x\x82\x20",
                      "x\x82\x20"}),
    test_support::RowName());

}  // namespace
}  // namespace okikae::gui
