/*
 * Checks which occurrences of a search text count in a text that may hold two-byte characters, and
 * what replacing them gives. Tables of rows go through ReplaceAllText and FindMatch, which must
 * pass over a hit that begins on the second byte of a character, and through ByteKindAt, which
 * tells lead, trail and single bytes apart. In the byte strings 83, 88 and 9F are lead bytes of
 * code page 932, while 41 is not, though it can be a second byte. Two long generated texts at the
 * end cover many rejected hits and many replacements.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "text/replace_rule.h"
#include "text/text_model.h"
#include "testsupport/text_compare.h"
#include "testsupport/named_rows.h"
#include "testsupport/text_model_scope.h"

namespace okikae {
namespace {

using test_support::PrintTo;

using test_support::CodePage932;
using test_support::SingleBytesOnly;

struct ReplaceRow {
  const char* name;
  std::string text;
  std::string search;
  std::string replacement;
  std::string expect;
  // Rows that leave this out run under code page 932; false takes the model in which each byte is
  // a character.
  bool double_byte = true;
};

class ReplaceAllTextRows : public ::testing::TestWithParam<ReplaceRow> {};

TEST_P(ReplaceAllTextRows, GivesTheExpectedText) {
  const ReplaceRow& row = GetParam();
  const TextModel model = row.double_byte ? CodePage932() : SingleBytesOnly();
  // Starts at a value no row expects, so a call that leaves the count unwritten fails the rows
  // where nothing is replaced.
  std::size_t count = 99;
  EXPECT_EQ(ReplaceAllText(model, row.text, row.search, row.replacement, &count), row.expect);
  // Every occurrence replaced changes the length by the same amount.
  EXPECT_EQ(row.expect.size() + count * row.search.size(),
            row.text.size() + count * row.replacement.size());
  // With search and replacement of equal length the equation above holds for any count, as in
  // EmptyTextGivesEmptyText. An unchanged text settles it: replacing even one occurrence by
  // something different would have changed the text.
  if (row.expect == row.text && row.search != row.replacement) {
    EXPECT_EQ(count, 0u);
  }
}

// A hit counts by the kind of its first byte, which follows from the run of lead bytes before it:
// odd means second byte. In 88 9F 88 9F 41 the hit 9F 41 at offset 3 has three before it and is
// rejected, while 41 at offset 4 has four and counts. After a replacement the kinds start afresh:
// in 41 83 41 83 41 the search 41 83 is replaced at 0 and again at 2, although the 83 at offset 1
// would otherwise make offset 2 a second byte.
const ReplaceRow kReplaceRows[] = {
    {"EmptySearchMatchesNowhere", "abc", "", "x", "abc"},
    {"EmptyTextGivesEmptyText", "", "a", "x", ""},
    {"SearchLongerThanText", "ab", "abc", "x", "ab"},
    {"LeftmostFirstNoOverlap", "aaa", "aa", "b", "ba"},
    {"ReplacementNotSearchedAgain", "aa", "a", "aa", "aaaa"},
    {"EmptyReplacementDeletes", "abc", "b", "", "ac"},
    {"CaseSensitive", "abcABC", "abc", "x", "xABC"},
    {"AtTheVeryStartAndEnd", "abca", "a", "-", "-bc-"},
    {"SearchOfTwoLines", "a\r\nb\r\nc", "a\r\nb", "x", "x\r\nc"},
    {"SearchEndingInCrLf", "ab\r\nab", "ab\r\n", "x", "xab"},
    {"TrailByteSkipped", "\x83\x41\x41", "\x41", "\x42", "\x83\x41\x42"},
    {"WithoutDoubleBytesEveryOccurrenceCounts", "\x83\x41\x41", "\x41", "\x42", "\x83\x42\x42",
     false},
    {"ResumesAtTheNextByte", "\x83\x41\x41\x41", "\x41\x41", "\x58", "\x83\x41\x58"},
    {"OnlyOccurrenceOnTrail", "\x83\x41\x41", "\x41\x41", "\x58", "\x83\x41\x41"},
    {"OneMemberBeforeIsOdd", "\x88\x9F\x88\x9F\x41", "\x9F\x88", "\x58", "\x88\x9F\x88\x9F\x41"},
    {"ThreeMembersBeforeIsOdd", "\x88\x9F\x88\x9F\x41", "\x9F\x41", "\x58",
     "\x88\x9F\x88\x9F\x41"},
    {"BothCharactersReplaced", "\x88\x9F\x88\x9F\x41", "\x88\x9F", "\x58", "\x58\x58\x41"},
    {"FourMembersBeforeIsEven", "\x88\x9F\x88\x9F\x41", "\x41", "\x58", "\x88\x9F\x88\x9F\x58"},
    {"SearchEndingInLoneLead", "\x41\x83\x41", "\x41\x83", "\x58", "\x58\x41"},
    {"KindsCountAfreshAfterReplacement", "\x41\x83\x41\x83\x41", "\x41\x83", "\x58",
     "\x58\x58\x41"},
    {"OneLeadByteSearch", "\x83\x41\x83\x41", "\x83", "\x58", "\x58\x41\x58\x41"},
    {"TextEndingInLoneLead", "\x61\x83", "\x83", "\x78", "\x61\x78"},
    // Beyond the table: hits found across and after whole vector blocks.
    {"ManyBlocksApart", std::string(100, 'a') + "foo" + std::string(40, 'b') + "foo", "foo", "xy",
     std::string(100, 'a') + "xy" + std::string(40, 'b') + "xy"},
    {"TrailInTheMiddleOfABlock", std::string(20, 'a') + "\x83\x41\x41" + std::string(20, 'a'),
     "\x41\x41", "!", std::string(20, 'a') + "\x83\x41\x41" + std::string(20, 'a')},
};

INSTANTIATE_TEST_SUITE_P(Rows, ReplaceAllTextRows, ::testing::ValuesIn(kReplaceRows),
                         test_support::RowName());

struct FindRow {
  const char* name;
  std::string text;
  std::string search;
  // Byte offset of the first occurrence that counts; nullopt when there is none, which also covers
  // an empty search.
  std::optional<std::size_t> expect;
};

class FindMatchRows : public ::testing::TestWithParam<FindRow> {};

TEST_P(FindMatchRows, FindsTheFirstOccurrenceThatCounts) {
  EXPECT_EQ(FindMatch(CodePage932(), GetParam().text, GetParam().search), GetParam().expect);
}

// After a rejected hit the search goes on one byte later, not past the hit: in 83 41 41 41 the
// search 41 41 fails at offset 1, a second byte, and is found at 2. Only the start of a hit is
// judged, so 41 83 matches at 0 even though the character begun by 83 ends outside it.
const FindRow kFindRows[] = {
    {"EmptySearch", "abc", "", std::nullopt},
    {"EmptyText", "", "a", std::nullopt},
    {"Longer", "ab", "abc", std::nullopt},
    {"AtStart", "abc", "a", 0},
    {"WholeText", "abc", "abc", 0},
    {"TrailSkipped", "\x83\x41\x41", "\x41", 2},
    {"ResumesAtNextByte", "\x83\x41\x41\x41", "\x41\x41", 2},
    {"OnlyOnTrail", "\x83\x41\x41", "\x41\x41", std::nullopt},
    {"MemberTrailNotMatched", "\x88\x9F\x88\x9F\x41", "\x9F\x88", std::nullopt},
    {"LoneLeadAtEnd", "\x61\x83", "\x83", 1},
    {"LeadWhoseTrailIsOutside", "\x41\x83\x41", "\x41\x83", 0},
    {"LineBreakAfterLeadIsTrail", "\x83\x0D\x0D", "\x0D", 2},
};

INSTANTIATE_TEST_SUITE_P(Rows, FindMatchRows, ::testing::ValuesIn(kFindRows),
                         test_support::RowName());

struct KindRow {
  const char* name;
  std::string text;
  bool double_byte;
  std::vector<ByteKind> expect;  // one per byte, then the end of the text
};

class ByteKindRows : public ::testing::TestWithParam<KindRow> {};

TEST_P(ByteKindRows, ReadsCharactersFromTheStart) {
  const KindRow& row = GetParam();
  const TextModel model = row.double_byte ? CodePage932() : SingleBytesOnly();
  // The loop below indexes expect up to and including the text's length, so a row of the wrong
  // size has to stop here.
  ASSERT_EQ(row.expect.size(), row.text.size() + 1);
  // Runs one past the last byte on purpose: an offset at the end of the text must read as Single.
  for (std::size_t i = 0; i <= row.text.size(); ++i)
    EXPECT_EQ(ByteKindAt(model, row.text, i), row.expect[i]) << "offset " << i;
}

constexpr ByteKind S = ByteKind::Single;
constexpr ByteKind L = ByteKind::Lead;
constexpr ByteKind T = ByteKind::Trail;

// LoneLeadAtEnd shows that a lead byte with nothing after it is still Lead: in 83 41 83 the byte
// before offset 2 is 41, so the run of lead bytes there is empty and 83 begins a character.
const KindRow kKindRows[] = {
    {"MemberTrails", "\x88\x9F\x88\x9F\x41", true, {L, T, L, T, S, S}},
    {"LoneLeadAtEnd", "\x83\x41\x83", true, {L, T, L, S}},
    {"LineBreakAfterLead", "\x83\x0D", true, {L, T, S}},
    {"DoubleByteOff", "\x88\x9F\x83\x41", false, {S, S, S, S, S}},
    {"Empty", "", true, {S}},
};

INSTANTIATE_TEST_SUITE_P(Rows, ByteKindRows, ::testing::ValuesIn(kKindRows),
                         test_support::RowName());

// Without lead bytes 83 41 is two characters, so both 41 bytes are replaced. Under code page 932
// the first would be a second byte and the result 83 41 42.
TEST(ByteKindAt, AnEmptySetReadsSingle) {
  const TextModel model = TextModel::WithLeadBytes(ByteSet());
  EXPECT_FALSE(model.DoubleByteEnabled());
  EXPECT_EQ(ByteKindAt(model, "\x83\x41", 1), ByteKind::Single);
  EXPECT_EQ(ReplaceAllText(model, "\x83\x41\x41", "\x41", "\x42"), "\x83\x42\x42");
}

// A text of two-byte characters whose second bytes are lead bytes too: a
// search that counted back from each rejected hit to the text's start would
// take some 10^12 steps here and never end in a test run.
TEST(ReplaceAllText, MemberTrailsAreClassifiedOnce) {
  const TextModel model = CodePage932();
  std::string text;
  // Gives 9F 88 at every odd offset but the last, 999,999 hits that each begin on a second byte.
  for (int i = 0; i < 1000000; ++i) text += "\x88\x9F";
  EXPECT_EQ(FindMatch(model, text, "\x9F\x88"), std::nullopt);
  EXPECT_TRUE(test_support::SameText(ReplaceAllText(model, text, "\x9F\x88", "x"), text));
  // The 2,000,000 bytes before this pair are whole characters, so its 9F is a lead byte and the
  // hit counts. The search has to get past all the rejected hits with the parity still right.
  text += "\x9F\x88";
  EXPECT_EQ(FindMatch(model, text, "\x9F\x88"), text.size() - 2);
}

// Beyond the occurrences remembered from the counting pass, the rest is
// searched again while the result is filled; the two must agree.
TEST(ReplaceAllText, ManyOccurrencesReplacedAlike) {
  std::string text, expect;
  for (int i = 0; i < 200000; ++i) {
    // Each round adds exactly one occurrence. In the longer piece the first 41 belongs to 83, so
    // pairs are taken from the byte after it; starting one byte early would shift the pairs up to
    // the next 83.
    text += (i % 3 == 0) ? "\x83\x41\x41\x41" : "\x41\x41";
    expect += (i % 3 == 0) ? "\x83\x41!" : "!";
  }
  std::size_t count = 0;
  EXPECT_TRUE(test_support::SameText(ReplaceAllText(CodePage932(), text, "\x41\x41", "!", &count), expect));
  EXPECT_EQ(count, 200000u);
}

}  // namespace
}  // namespace okikae
