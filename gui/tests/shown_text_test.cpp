// File names and messages as the window shows them: decoded with the code
// page, every control character escaped, everything else as it is.
#include "gui/shown_text.h"

#include <gtest/gtest.h>

#include <string>

#include "testsupport/named_rows.h"

namespace okikae::gui {
namespace {

using test_support::PrintTo;

// One file name as raw bytes in `charset`, and the text the window shows for it.
struct ShownCase {
  const char* name;
  const char* charset;
  std::string bytes;
  QString shown;
};

class ShownFileNameTest : public ::testing::TestWithParam<ShownCase> {};

TEST_P(ShownFileNameTest, DecodesAndEscapesControls) {
  const CodePageText code_page(GetParam().charset);
  EXPECT_EQ(ShownFileName(GetParam().bytes, code_page), GetParam().shown);
}

INSTANTIATE_TEST_SUITE_P(
    Names, ShownFileNameTest,
    ::testing::Values(
        ShownCase{"ShiftJisName", "CP932", "/d/\x8C\x87\x82\xC8\x82\xA2.txt", QStringLiteral("/d/欠ない.txt")},
        ShownCase{"ShiftJisTrailBackslash", "CP932", "/d/\x95\x5C.txt", QStringLiteral("/d/表.txt")},
        ShownCase{"Utf8Name", "UTF-8", "/d/欠ない.txt", QStringLiteral("/d/欠ない.txt")},
        ShownCase{"LineBreaksAndTab", "UTF-8", "a\nb\rc\td", QStringLiteral("a\\nb\\rc\\td")},
        ShownCase{"OtherC0AndDel", "UTF-8", std::string("a\x1B[2J\x7F\x01", 7), QStringLiteral("a\\x1B[2J\\x7F\\x01")},
        ShownCase{"C1", "UTF-8", "a\xC2\x85\xC2\x9B" "b", QStringLiteral("a\\u0085\\u009Bb")},
        ShownCase{"RightToLeftOverride", "UTF-8", "evil\xE2\x80\xAEtxt.exe", QStringLiteral("evil\\u202Etxt.exe")},
        ShownCase{"BidiMarksAndIsolates", "UTF-8", "\xE2\x80\x8F\xE2\x81\xA6\xD8\x9C",
                  QStringLiteral("\\u200F\\u2066\\u061C")},
        ShownCase{"LineSeparator", "UTF-8", "a\xE2\x80\xA8" "b", QStringLiteral("a\\u2028b")},
        ShownCase{"BackslashAndSpacesStay", "UTF-8", "a\\n b", QStringLiteral("a\\n b")}),
    test_support::RowName());

}  // namespace
}  // namespace okikae::gui
