// The replacement over a text in pieces: the same bytes and the same count
// however the text is cut.
#include <gtest/gtest.h>

#include <cstddef>
#include <string>

#include "stream_pieces.h"
#include "text/line_breaks.h"
#include "text/replacement_stream.h"
#include "text/text_model.h"
#include "text/text_sink.h"
#include "testsupport/named_rows.h"
#include "testsupport/text_model_scope.h"

namespace okikae {
namespace {

using stream_test::CutsName;
using stream_test::CutsOf;
using stream_test::ReplacedInPieces;
using stream_test::Streamed;
using test_support::CodePage932;
using test_support::PrintTo;
using test_support::SingleBytesOnly;

struct StreamRow {
  const char* name;
  std::string text;
  std::string search;
  std::string replacement;
  std::string expect;
  std::size_t occurrences;
  bool double_byte = true;
};

class ReplacementStreamRows : public ::testing::TestWithParam<StreamRow> {};

TEST_P(ReplacementStreamRows, GivesTheSameTextWhereverCut) {
  const StreamRow& row = GetParam();
  const TextModel model = row.double_byte ? CodePage932() : SingleBytesOnly();
  // Whether a line break changes is the whole-text conversion's to say.
  const Streamed expect{row.expect, row.occurrences,
                        NormalizeLineBreaks(model, row.text) != row.text};
  for (const stream_test::Cuts& cuts : CutsOf(row.text.size())) {
    ASSERT_EQ(ReplacedInPieces<ReplacementStream>(model, row.text, row.search, row.replacement,
                                                  cuts),
              expect)
        << CutsName(cuts);
  }
}

const StreamRow kStreamRows[] = {
    {"EmptyTextGivesEmptyText", "", "a", "x", "", 0},
    {"EmptySearchOnlyConvertsLineBreaks", "a\nb\rc", "", "x", "a\r\nb\r\nc", 0},
    {"SearchEqualToReplacement", "abab\n", "ab", "ab", "abab\r\n", 2},
    {"OverlappingCandidatesLeftmostFirst", "aaa", "aa", "b", "ba", 1},
    {"RunOfOccurrences", "aaaaaaa", "aa", "b", "bbba", 3},
    {"PartialMatchThatFails", "ababc", "abc", "x", "abx", 1},
    {"SearchOfCrLfMeetsConvertedLf", "a\nb\rc", "\r\n", "|", "a|b|c", 2},
    {"SearchAcrossConvertedBreak", "x\ny\r\nx\ry", "x\r\ny", "-", "-\r\n-", 2},
    {"CrLfStaysOneBreak", "a\r\nb", "\r\n\r\n", "x", "a\r\nb", 0},
    {"LfCrIsTwoBreaks", "a\n\rb", "\r\n\r\n", "x", "axb", 1},
    {"CrAtTheEnd", "ab\r", "b\r\n", "x", "ax", 1},
    {"LfAfterLeadByteIsNoBreak", "\x83\n\x83\r", "\n", "x", "\x83\n\x83\r", 0},
    {"CrAfterLeadByteIsNoBreak", "\x83\r\x41", "\x41", "x", "\x83\rx", 1},
    {"TrailByteSkipped", "\x83\x41\x41", "\x41", "\x42", "\x83\x41\x42", 1},
    {"WithoutDoubleBytesEveryOccurrenceCounts", "\x83\x41\x41", "\x41", "\x42", "\x83\x42\x42", 2,
     false},
    {"ResumesAtTheNextByte", "\x83\x41\x41\x41", "\x41\x41", "\x58", "\x83\x41\x58", 1},
    {"MemberTrailsNotMatched", "\x88\x9F\x88\x9F\x41", "\x9F\x88", "\x58", "\x88\x9F\x88\x9F\x41",
     0},
    {"KindsCountAfreshAfterReplacement", "\x41\x83\x41\x83\x41", "\x41\x83", "\x58",
     "\x58\x58\x41", 2},
    {"TextEndingInLoneLead", "\x61\x83", "\x83", "\x78", "\x61\x78", 1},
    {"LongSearchOverManyPieces", "0123456789abcdef0123456789abcdeX", "0123456789abcdeX", "!",
     "0123456789abcdef!", 1},
};

INSTANTIATE_TEST_SUITE_P(Rows, ReplacementStreamRows, ::testing::ValuesIn(kStreamRows),
                         test_support::RowName());

// Hears the kept bytes and the replaced runs apart: the old text and the new
// one both follow from them.
class BothTexts final : public TextSink {
 public:
  void Append(TextView bytes) override {
    old_text.append(bytes);
    new_text.append(bytes);
  }
  void AppendReplaced(TextView search, TextView replacement, std::size_t count) override {
    for (std::size_t i = 0; i < count; ++i) {
      old_text.append(search);
      new_text.append(replacement);
    }
  }
  std::string old_text;
  std::string new_text;
};

// What a diff is made of: the text with its line breaks made CR LF, each
// replaced run told with the search text it stood on, and how many line
// breaks were made CR LF, wherever the text is cut.
TEST_P(ReplacementStreamRows, TellsTheReplacedRunsAndTheLineBreaksMade) {
  const StreamRow& row = GetParam();
  const TextModel model = row.double_byte ? CodePage932() : SingleBytesOnly();
  const std::string normalized = NormalizeLineBreaks(model, row.text);
  for (const stream_test::Cuts& cuts : CutsOf(row.text.size())) {
    BothTexts out;
    ReplacementStream stream(model, row.search, row.replacement);
    stream_test::FeedCut(stream, row.text, cuts, out);
    EXPECT_EQ(out.new_text, row.expect) << CutsName(cuts);
    EXPECT_EQ(out.old_text, normalized) << CutsName(cuts);
    EXPECT_EQ(stream.LineBreaksChangedCount(), normalized.size() - row.text.size()) << CutsName(cuts);
  }
}

// A text past 4 GiB: a unit of 4096 bytes repeated, with one occurrence in
// each unit that counts, fed in pieces one byte longer than a mebibyte, so the pieces
// cut the units at ever other places; the pieces are views of one buffer.
TEST(ReplacementStream, CountsPastFourGibibytes) {
  // The first "x\r\ny" begins on the second byte of 83 78 and does not count.
  const std::string unit = std::string(4087, '.') + "\x83x\r\nyx\r\ny";
  ASSERT_EQ(unit.size(), 4096u);
  constexpr std::size_t kPiece = (std::size_t{1} << 20) + 1;
  constexpr std::size_t kPieces = 4096;
  std::string units;
  while (units.size() < kPiece + unit.size()) units += unit;
  ReplacementStream stream(CodePage932(), "x\r\ny", "0123456789");
  CountingSink out;
  for (std::size_t i = 0; i < kPieces; ++i) {
    const std::size_t phase = (i * kPiece) % unit.size();
    stream.Feed(TextView(units).substr(phase, kPiece), out);
  }
  stream.Finish(out);
  const std::size_t total = kPieces * kPiece;
  ASSERT_GT(total, std::size_t{1} << 32);
  ASSERT_EQ(total % unit.size(), 0u);
  const std::size_t occurrences = total / unit.size();
  EXPECT_EQ(stream.Occurrences(), occurrences);
  EXPECT_EQ(out.Bytes(), total + occurrences * (10 - 4));
}

}  // namespace
}  // namespace okikae
