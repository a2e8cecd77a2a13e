#include "gui/app_title.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "engine/text_model.h"

namespace okikae::gui {
namespace {

// Runs with a code page whose two-byte characters may end in an ASCII
// letter (0x83 0x41 is katakana A in code page 932), restoring the model.
class DoubleByteModel {
 public:
  DoubleByteModel() : lead_(LeadByteSet), enabled_(DoubleByteEnabled) {
    LeadByteSet.Clear();
    for (int b = 0x81; b <= 0x9F; ++b) LeadByteSet.Add(static_cast<unsigned char>(b));
    for (int b = 0xE0; b <= 0xFC; ++b) LeadByteSet.Add(static_cast<unsigned char>(b));
    DoubleByteEnabled = true;
  }
  ~DoubleByteModel() {
    LeadByteSet = lead_;
    DoubleByteEnabled = enabled_;
  }

 private:
  ByteSet lead_;
  bool enabled_;
};

struct TitleCase {
  const char* name;
  std::string path;
  std::string title;
  bool double_byte;
};

class ApplicationTitleTest : public ::testing::TestWithParam<TitleCase> {};

TEST_P(ApplicationTitleTest, DerivesTitleFromProgramPath) {
  const TitleCase& c = GetParam();
  std::optional<DoubleByteModel> model;
  if (c.double_byte) model.emplace();
  EXPECT_EQ(ApplicationTitleFromPath(c.path), c.title);
}

const std::string kLongFolder(300, 'd');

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
    [](const ::testing::TestParamInfo<TitleCase>& info) { return std::string(info.param.name); });

TEST(ProgramFilePathTest, NamesTheRunningProgram) {
  const std::string path = ProgramFilePath("fallback");
  EXPECT_EQ(ApplicationTitleFromPath(path), "app_title_test");
}

}  // namespace
}  // namespace okikae::gui
