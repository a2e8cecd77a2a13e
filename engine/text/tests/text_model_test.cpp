/*
 * Checks how a TextModel gets its lead bytes: the language can switch two-byte characters off,
 * otherwise the code page's ranges are expanded into a set. The tests take these steps together
 * through TextModel::For and then apart, as the language mask, the expansion of ranges and the
 * table of code pages. The last two tests use the model shared by the whole process, so what one
 * test leaves there can reach another.
 */
#include <gtest/gtest.h>

#include <string>

#include "text/process_text_model.h"
#include "text/replace_rule.h"
#include "text/text_model.h"
#include "testsupport/named_rows.h"
#include "testsupport/text_model_scope.h"

namespace okikae {
namespace {

using test_support::PrintTo;

using test_support::CodePage932LeadBytes;
using test_support::LeadBytesOf;

using Ranges = std::array<unsigned char, 12>;

constexpr std::uint32_t kJapanese = 0x0411;
constexpr std::uint32_t kEnglish = 0x0409;
constexpr std::uint32_t kRussian = 0x0419;

struct ModelRow {
  const char* name;
  unsigned code_page;
  std::uint32_t language;
  // Also gives the expected DoubleByteEnabled: the model must be double-byte exactly when this set
  // is not empty.
  ByteSet expect_set;  // empty: two-byte characters off
};

class TextModelRows : public ::testing::TestWithParam<ModelRow> {};

TEST_P(TextModelRows, MadeFromTheCodePageAndTheLanguage) {
  const ModelRow& row = GetParam();
  const TextModel model = TextModel::For(row.code_page, row.language);
  EXPECT_EQ(model.DoubleByteEnabled(), !row.expect_set.Empty());
  EXPECT_EQ(model.LeadByteSet(), row.expect_set);
}

// Sets come out empty for two different reasons. English (primary language 9) is in the western
// mask, so even 932 gives nothing; Russian (25) is not in it, and the set is empty because 1251
// has no ranges. Language 0 is in the mask as well.
const ModelRow kModelRows[] = {
    {"Japanese", 932, kJapanese, CodePage932LeadBytes()},
    {"EnglishUnderCodePage932", 932, kEnglish, ByteSet()},
    {"Russian", 1251, kRussian, ByteSet()},
    {"NoLanguageIsWestern", 932, 0, ByteSet()},
    // Japanese with a sort order in the high bits and a sublanguage of 2:
    // the primary language is the low ten bits.
    {"PrimaryLanguageIsTheLowTenBits", 932, 0x00010811, CodePage932LeadBytes()},
    {"ChineseUnderCodePage936", 936, 0x0804, LeadBytesOf({{0x81, 0xFE}})},
    {"JapaneseUnderUtf8", 65001, kJapanese, ByteSet()},
};

INSTANTIATE_TEST_SUITE_P(Rows, TextModelRows, ::testing::ValuesIn(kModelRows),
                         test_support::RowName());

TEST(TextModel, WesternGroupIsExactlyTheMask) {
  for (std::uint32_t primary = 0; primary < 0x40; ++primary) {
    // Code page 932 has lead bytes, so only the language can switch them off here. The 0x0400 lies
    // above the low ten bits and leaves the primary language as it is.
    const TextModel model = TextModel::For(932, 0x0400 | primary);
    // The mask is written out again instead of shared, so a change to the one in text_model.cpp
    // must be made here too. The bound comes first because shifting a 32-bit value by 32 or more
    // is undefined; languages 32 to 63 must count as not western.
    const bool western = primary <= 31 && ((0x20591EC1u >> primary) & 1u);
    EXPECT_EQ(model.DoubleByteEnabled(), !western) << "primary language " << primary;
  }
}

TEST(TextModel, LeadBytesMakeItDoubleByteAndNoneSingleByte) {
  EXPECT_TRUE(TextModel::WithLeadBytes(CodePage932LeadBytes()).DoubleByteEnabled());
  EXPECT_FALSE(TextModel::WithLeadBytes(ByteSet()).DoubleByteEnabled());
  EXPECT_EQ(TextModel::WithLeadBytes(ByteSet()), TextModel());
}

struct RangeRow {
  const char* name;
  // Up to six pairs of first and last byte, both inclusive. Values a row leaves out are zero, and
  // a pair of two zeros ends the list.
  Ranges ranges;
  ByteSet expect;
};

class LeadByteRangeWalk : public ::testing::TestWithParam<RangeRow> {};

TEST_P(LeadByteRangeWalk, AddsEachPairUpToTheEnd) {
  EXPECT_EQ(LeadBytesOfRanges(GetParam().ranges), GetParam().expect);
}

// Only a pair of two zeros ends the walk, so {0, 2} adds 0, 1 and 2. A pair whose first value is
// above its last, such as 90 to 81, adds nothing, but the pairs after it are still read.
// AllSixPairs has no closing zeros and ends with the array.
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

// The table itself: its values are written out here on purpose, and nowhere else.
TEST(TextModel, LeadByteRangesOfEachCodePage) {
  // Compares all twelve values, so the zeros after the last pair are checked too.
  EXPECT_EQ(LeadByteRangesOfCodePage(932), (Ranges{0x81, 0x9F, 0xE0, 0xFC}));
  EXPECT_EQ(LeadByteRangesOfCodePage(936), (Ranges{0x81, 0xFE}));
  EXPECT_EQ(LeadByteRangesOfCodePage(949), (Ranges{0x81, 0xFE}));
  EXPECT_EQ(LeadByteRangesOfCodePage(950), (Ranges{0x81, 0xFE}));
  EXPECT_EQ(LeadByteRangesOfCodePage(20932), (Ranges{0x8E, 0x8E, 0xA1, 0xFE}));
  EXPECT_EQ(LeadByteRangesOfCodePage(1361), (Ranges{0x84, 0xD3, 0xD8, 0xDE, 0xE0, 0xF9}));
  EXPECT_EQ(LeadByteRangesOfCodePage(65001), Ranges{});
  EXPECT_EQ(LeadByteRangesOfCodePage(1252), Ranges{});
}

// Holds only while no test run earlier in the same process has left another model set.
TEST(ProcessTextModel, EmptyAndOffBeforeTheFirstInit) {
  // Nothing in this process has set the model yet.
  EXPECT_FALSE(ProcessTextModel().DoubleByteEnabled());
  EXPECT_TRUE(ProcessTextModel().LeadByteSet().Empty());
}

// Each model is made whole: nothing of an earlier one is left in a later.
TEST(ProcessTextModel, EachInitReplacesTheWholeModel) {
  test_support::ScopedProcessTextModel saved;
  InitTextModel(TextModel::For(932, kJapanese));
  // If the first model were not double-byte, the checks after the second call would pass without
  // showing that anything was replaced.
  ASSERT_TRUE(ProcessTextModel().DoubleByteEnabled());
  // Primary language 4 is not in the western mask, so the empty set comes from 1253 having no
  // ranges; lead bytes kept from 932 would show up here.
  InitTextModel(TextModel::For(1253, 0x0404));
  EXPECT_FALSE(ProcessTextModel().DoubleByteEnabled());
  EXPECT_TRUE(ProcessTextModel().LeadByteSet().Empty());
}

}  // namespace
}  // namespace okikae
