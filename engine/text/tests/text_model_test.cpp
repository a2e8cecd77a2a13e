#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "text/locale_posix.h"
#include "text/replace_rule.h"
#include "text/text_model.h"
#include "testsupport/named_rows.h"
#include "testsupport/text_model_scope.h"

namespace okikae {
namespace {

using test_support::PrintTo;

using test_support::CodePage932LeadBytes;
using test_support::LeadBytesOf;
using test_support::ScopedTextModel;

using Ranges = std::array<unsigned char, 12>;

// Answers as a configured system would, and notes what was asked.
class FakeLocale : public LocaleQueries {
 public:
  PlatformFamily platform = PlatformFamily::NT;
  std::uint32_t thread_locale = 0;
  std::uint32_t user_default_locale = 0;
  std::map<std::uint32_t, std::optional<std::string>> code_page_texts;
  unsigned system_code_page = 1252;
  std::map<unsigned, Ranges> ranges;
  int double_byte_metric = 0;

  std::vector<std::uint32_t> code_page_text_asked;
  std::vector<unsigned> ranges_asked;
  int metric_asked = 0;

  PlatformFamily Platform() override { return platform; }
  std::uint32_t ThreadLocale() override { return thread_locale; }
  void SetThreadLocaleToUserDefault() override { thread_locale = user_default_locale; }
  std::optional<std::string> DefaultCodePageText(std::uint32_t locale) override {
    code_page_text_asked.push_back(locale);
    auto it = code_page_texts.find(locale);
    return it == code_page_texts.end() ? std::nullopt : it->second;
  }
  unsigned SystemCodePage() override { return system_code_page; }
  Ranges LeadByteRanges(unsigned code_page) override {
    ranges_asked.push_back(code_page);
    // Code page 0 stands for the system's code page.
    auto it = ranges.find(code_page == 0 ? system_code_page : code_page);
    return it == ranges.end() ? Ranges{} : it->second;
  }
  int DoubleByteSystemMetric() override {
    ++metric_asked;
    return double_byte_metric;
  }
};

constexpr std::uint32_t kJapanese = 0x0411;
constexpr std::uint32_t kEnglish = 0x0409;
constexpr std::uint32_t kRussian = 0x0419;

// A system whose locales report their usual code pages.
FakeLocale UsualSystem() {
  FakeLocale fake;
  fake.code_page_texts = {{kJapanese, "932"}, {kEnglish, "1252"}, {kRussian, "1251"}};
  fake.ranges = {{932, LeadByteRangesOfCodePage(932)}, {936, LeadByteRangesOfCodePage(936)}};
  return fake;
}

struct ModelRow {
  const char* name;
  PlatformFamily platform;
  std::uint32_t thread_locale;
  unsigned system_code_page;
  int double_byte_metric;
  bool expect_enabled;
  ByteSet expect_set;
  bool expect_code_page_asked;
};

class TextModelRows : public ::testing::TestWithParam<ModelRow> {};

TEST_P(TextModelRows, SetsTheModelFromTheLocale) {
  ScopedTextModel model;
  const ModelRow& row = GetParam();
  FakeLocale fake = UsualSystem();
  fake.platform = row.platform;
  fake.thread_locale = row.thread_locale;
  fake.system_code_page = row.system_code_page;
  fake.double_byte_metric = row.double_byte_metric;

  InitTextModel(fake);

  EXPECT_EQ(DoubleByteEnabled, row.expect_enabled);
  EXPECT_EQ(LeadByteSet, row.expect_set);
  EXPECT_EQ(!fake.code_page_text_asked.empty(), row.expect_code_page_asked);
  EXPECT_EQ(!fake.ranges_asked.empty(), row.expect_code_page_asked);
  EXPECT_EQ(fake.metric_asked, row.platform == PlatformFamily::Win9x ? 1 : 0);
}

const ModelRow kModelRows[] = {
    {"NtJapanese", PlatformFamily::NT, kJapanese, 932, 0, true, CodePage932LeadBytes(), true},
    {"NtEnglishOnA932System", PlatformFamily::NT, kEnglish, 932, 0, false, ByteSet(), false},
    {"NtRussian", PlatformFamily::NT, kRussian, 1251, 0, false, ByteSet(), true},
    {"NtNoThreadLocaleIsEnglish", PlatformFamily::NT, 0, 932, 0, false, ByteSet(), false},
    {"Win9xDoubleByteJapanese", PlatformFamily::Win9x, kJapanese, 932, 1, true,
     CodePage932LeadBytes(), true},
    {"Win9xSingleByteSystem", PlatformFamily::Win9x, kJapanese, 932, 0, false, ByteSet(), false},
    {"Win9xDoubleByteEnglish", PlatformFamily::Win9x, kEnglish, 932, 1, true, ByteSet(), true},
};

INSTANTIATE_TEST_SUITE_P(Rows, TextModelRows, ::testing::ValuesIn(kModelRows),
                         test_support::RowName());

TEST(InitTextModel, NoThreadLocaleAsksForTheCodePageOfEnglish) {
  ScopedTextModel model;
  FakeLocale fake = UsualSystem();
  fake.platform = PlatformFamily::Win9x;
  fake.double_byte_metric = 1;
  InitTextModel(fake);
  EXPECT_EQ(fake.code_page_text_asked, std::vector<std::uint32_t>{kEnglish});
  EXPECT_TRUE(DoubleByteEnabled);
  EXPECT_TRUE(LeadByteSet.Empty());
}

TEST(InitTextModel, PrimaryLanguageIsTheLowTenBits) {
  ScopedTextModel model;
  FakeLocale fake = UsualSystem();
  // Japanese with a sort order in the high bits and a sublanguage of 2.
  fake.thread_locale = 0x00010811;
  fake.code_page_texts[0x00010811] = "932";
  InitTextModel(fake);
  EXPECT_TRUE(DoubleByteEnabled);
  EXPECT_EQ(LeadByteSet, CodePage932LeadBytes());
}

TEST(InitTextModel, WesternGroupIsExactlyTheMask) {
  ScopedTextModel model;
  for (std::uint32_t primary = 0; primary < 0x40; ++primary) {
    FakeLocale fake = UsualSystem();
    fake.thread_locale = 0x0400 | primary;
    fake.code_page_texts[fake.thread_locale] = "932";
    InitTextModel(fake);
    const bool western = primary <= 31 && ((0x20591EC1u >> primary) & 1u);
    EXPECT_EQ(DoubleByteEnabled, !western) << "primary language " << primary;
  }
}

struct CodePageTextRow {
  const char* name;
  std::optional<std::string> text;
  unsigned expect_code_page;
};

class CodePageTexts : public ::testing::TestWithParam<CodePageTextRow> {};

TEST_P(CodePageTexts, TextWithoutANumberFallsToTheSystemCodePage) {
  ScopedTextModel model;
  FakeLocale fake = UsualSystem();
  fake.thread_locale = kJapanese;
  fake.system_code_page = 936;
  fake.code_page_texts[kJapanese] = GetParam().text;
  InitTextModel(fake);
  EXPECT_EQ(fake.ranges_asked, std::vector<unsigned>{GetParam().expect_code_page});
}

const CodePageTextRow kCodePageTextRows[] = {
    {"Number", "932", 932},
    {"QueryFailed", std::nullopt, 936},
    {"Empty", "", 936},
    {"NotANumber", "ACP", 936},
    {"NumberWithMore", "932x", 936},
    {"Signed", "-932", 936},
    {"TooLarge", "99999999999", 936},
    {"Zero", "0", 0},
};

INSTANTIATE_TEST_SUITE_P(Rows, CodePageTexts, ::testing::ValuesIn(kCodePageTextRows),
                         test_support::RowName());

TEST(InitTextModel, CodePageZeroGivesTheSystemsRanges) {
  ScopedTextModel model;
  FakeLocale fake = UsualSystem();
  fake.thread_locale = 0x0404;  // Chinese (Taiwan)
  fake.code_page_texts[0x0404] = "0";
  fake.system_code_page = 932;
  InitTextModel(fake);
  EXPECT_EQ(LeadByteSet, CodePage932LeadBytes());
}

struct RangeRow {
  const char* name;
  Ranges ranges;
  ByteSet expect;
};

class LeadByteRangeWalk : public ::testing::TestWithParam<RangeRow> {};

TEST_P(LeadByteRangeWalk, AddsEachPairUpToTheEnd) {
  ScopedTextModel model;
  FakeLocale fake = UsualSystem();
  fake.thread_locale = kJapanese;
  fake.ranges[932] = GetParam().ranges;
  InitTextModel(fake);
  EXPECT_EQ(LeadByteSet, GetParam().expect);
  EXPECT_EQ(DoubleByteEnabled, !GetParam().expect.Empty());
}

const RangeRow kRangeRows[] = {
    {"None", Ranges{}, ByteSet()},
    {"OneValue", Ranges{0x8E, 0x8E}, LeadBytesOf({{0x8E, 0x8E}})},
    {"StopsAtTwoZeros", Ranges{0x81, 0x82, 0, 0, 0xE0, 0xE1}, LeadBytesOf({{0x81, 0x82}})},
    {"ReversedPairAddsNothingAndGoesOn", Ranges{0x90, 0x81, 0xE0, 0xE1},
     LeadBytesOf({{0xE0, 0xE1}})},
    {"AllSixPairs", Ranges{1, 1, 3, 3, 5, 5, 7, 7, 9, 9, 0xFF, 0xFF},
     LeadBytesOf({{1, 1}, {3, 3}, {5, 5}, {7, 7}, {9, 9}, {0xFF, 0xFF}})},
    {"ZeroFirstValue", Ranges{0, 2}, LeadBytesOf({{0, 2}})},
};

INSTANTIATE_TEST_SUITE_P(Rows, LeadByteRangeWalk, ::testing::ValuesIn(kRangeRows),
                         test_support::RowName());

TEST(InitTextModel, EachRebuildStartsFromAnEmptySet) {
  ScopedTextModel model;
  FakeLocale fake = UsualSystem();
  fake.thread_locale = kJapanese;
  InitTextModel(fake);
  ASSERT_TRUE(DoubleByteEnabled);
  fake.thread_locale = 0x0404;
  fake.code_page_texts[0x0404] = "1253";
  InitTextModel(fake);
  EXPECT_FALSE(DoubleByteEnabled);
  EXPECT_TRUE(LeadByteSet.Empty());
}

TEST(ReinitTextModelOnSettingsChange, FollowsTheUsersDefaultLocale) {
  ScopedTextModel model;
  FakeLocale fake = UsualSystem();
  fake.thread_locale = kEnglish;
  fake.user_default_locale = kJapanese;
  InitTextModel(fake);
  EXPECT_EQ(ReplaceAllText("\x83\x41\x41", "\x41", "\x42"), "\x83\x42\x42");

  ReinitTextModelOnSettingsChange(fake);

  EXPECT_EQ(fake.thread_locale, kJapanese);
  EXPECT_EQ(ReplaceAllText("\x83\x41\x41", "\x41", "\x42"), "\x83\x41\x42");
}

TEST(TextModel, EmptyAndOffBeforeTheFirstInit) {
  // Nothing in this process has set the model yet.
  EXPECT_FALSE(DoubleByteEnabled);
  EXPECT_TRUE(LeadByteSet.Empty());
}

}  // namespace
}  // namespace okikae
