/*
 * Checks how a program path becomes a title: folders are dropped, the name is cut at its first
 * dot, its first character stays as it is and later ASCII capitals are lowered. A table of paths
 * runs under a single-byte or a code page 932 model, and a last test uses the running program's
 * own path.
 */
#include "gui/app_title.h"

#include <gtest/gtest.h>

#include <string>

#include "text/text_model.h"
#include "testsupport/named_rows.h"
#include "testsupport/text_model_scope.h"

namespace okikae::gui {
namespace {

using test_support::PrintTo;

struct TitleCase {
  const char* name;
  std::string path;
  std::string title;
  bool double_byte;
};

class ApplicationTitleTest : public ::testing::TestWithParam<TitleCase> {};

TEST_P(ApplicationTitleTest, DerivesTitleFromProgramPath) {
  const TitleCase& c = GetParam();
  // Code page 932's two-byte characters may end in an ASCII letter (0x83
  // 0x41 is katakana A): the title must not lower that byte.
  const TextModel model =
      c.double_byte ? test_support::CodePage932() : test_support::SingleBytesOnly();
  EXPECT_EQ(ApplicationTitleFromPath(model, c.path), c.title);
}

const std::string kLongFolder(300, 'd');

// The 255-byte rows show that the whole path is cut before the name is looked for: in the last one
// the two slashes and 250 letters take 252 bytes, which leaves OKI. Literals are split after \x41
// because a following B would count as another hex digit.
INSTANTIATE_TEST_SUITE_P(
    Paths, ApplicationTitleTest,
    ::testing::Values(
        TitleCase{"PlainName", "/usr/bin/okikae", "okikae", false},
        TitleCase{"CutAtFirstDot", "/opt/MyTool.New.bin", "Mytool", false},
        TitleCase{"FirstByteKeepsCase", "/BIN/TOOL", "Tool", false},
        TitleCase{"UpperCaseName", "/apps/BATCHED.EXE", "Batched", false},
        TitleCase{"NoFolder", "okikae", "okikae", false},
        TitleCase{"DotInFolderOnly", "/home/a.b/Prog", "Prog", false},
        TitleCase{"LeadingDot", "/x/.hidden", "", false},
        TitleCase{"EmptyPath", "", "", false},
        TitleCase{"TrailingSlash", "/x/y/", "", false},
        TitleCase{"SingleByteCodePageLowersEveryByte", "/bin/X\x83\x41" "B", "X\x83" "ab", false},
        TitleCase{"TwoByteCharacterKeepsItsTrailByte", "/bin/X\x83\x41" "B", "X\x83\x41" "b", true},
        TitleCase{"TwoByteCharacterFirst", "/bin/\x83\x41" "BC.exe", "\x83\x41" "bc", true},
        TitleCase{"PathCutAt255Bytes", "/" + kLongFolder + "/okikae", std::string(254, 'd'), false},
        TitleCase{"NameCutAt255Bytes", "/" + std::string(250, 'a') + "/OKIKAE",
                  "Oki", false}),
    test_support::RowName());

TEST(ProgramFilePathTest, NamesTheRunningProgram) {
  // The expected title is the test binary's own name, so renaming the binary breaks this test.
  const std::string path = ProgramFilePath("fallback");
  EXPECT_EQ(ApplicationTitleFromPath(TextModel(), path), "app_title_test");
}

}  // namespace
}  // namespace okikae::gui
