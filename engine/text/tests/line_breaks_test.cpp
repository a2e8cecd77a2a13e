#include <gtest/gtest.h>

#include <string>

#include "text/line_breaks.h"
#include "text/text_model.h"
#include "testsupport/text_compare.h"
#include "testsupport/named_rows.h"
#include "testsupport/text_model_scope.h"

namespace okikae {
namespace {

using test_support::PrintTo;

using test_support::LeadBytesOf;
using test_support::CodePage932;

struct BreakRow {
  const char* name;
  std::string text;
  std::string expect;
};

class NormalizeLineBreaksRows : public ::testing::TestWithParam<BreakRow> {};

TEST_P(NormalizeLineBreaksRows, MakesEveryLineBreakCrLf) {
  EXPECT_EQ(NormalizeLineBreaks(CodePage932(), GetParam().text), GetParam().expect);
  EXPECT_EQ(WithNormalizedLineBreaks(CodePage932(), GetParam().text), GetParam().expect);
}

const BreakRow kBreakRows[] = {
    {"Empty", "", ""},
    {"Lf", "a\nb", "a\r\nb"},
    {"LoneCr", "a\rb", "a\r\nb"},
    {"CrLfStays", "a\r\nb", "a\r\nb"},
    {"LfCrIsTwoBreaks", "a\n\rb", "a\r\n\r\nb"},
    {"LfCrLf", "a\n\r\nb", "a\r\n\r\nb"},
    {"CrCrLf", "a\r\r\nb", "a\r\n\r\nb"},
    {"LfCrLfCr", "\n\r\n\r", "\r\n\r\n\r\n"},
    {"CrAtTheEnd", "a\r", "a\r\n"},
    {"LfAtTheEnd", "a\n", "a\r\n"},
    {"NoBreak", "a", "a"},
    {"BreakAfterCharacter", "\x82\xA0\n", "\x82\xA0\r\n"},
    {"LfAsSecondByte", "\x82\nb", "\x82\nb"},
    {"Utf8ThreeByteCharacter", "\xE3\x81\x82\n", "\xE3\x81\x82\n"},
    {"LoneLeadAtTheEnd", "a\x82", "a\x82"},
    // Beyond the table: breaks across and beyond whole vector blocks.
    {"CrAsSecondByteAfterABlock", std::string(40, 'x') + "\x88\x9F\x88\r\n",
     std::string(40, 'x') + "\x88\x9F\x88\r\r\n"},
    {"CrLfSplitByABlockEdge", std::string(31, 'x') + "\r\n" + std::string(31, 'y') + "\n",
     std::string(31, 'x') + "\r\n" + std::string(31, 'y') + "\r\n"},
};

INSTANTIATE_TEST_SUITE_P(Rows, NormalizeLineBreaksRows, ::testing::ValuesIn(kBreakRows),
                         test_support::RowName());

// A loaded text whose breaks are all CR LF already is kept, not copied: a
// large file is then held once. (Texts this long live outside the string.)
TEST(WithNormalizedLineBreaks, KeepsATextWithNothingToChange) {
  std::string crlf_only;
  for (int i = 0; i < 100; ++i) crlf_only += "line \x82\xA0\r\n";
  const char* const bytes = crlf_only.data();
  const std::string kept = WithNormalizedLineBreaks(CodePage932(), std::move(crlf_only));
  EXPECT_EQ(kept.data(), bytes);

  std::string with_lf = kept + "\n";
  const std::string converted = WithNormalizedLineBreaks(CodePage932(), std::move(with_lf));
  EXPECT_EQ(converted, kept + "\r\n");
}

TEST(NormalizeLineBreaks, WithoutLeadBytesEveryByteIsExamined) {
  EXPECT_EQ(NormalizeLineBreaks(test_support::SingleBytesOnly(), "\x82\nb\x82\r"),
            "\x82\r\nb\x82\r\n");
}

struct LowLeadRow {
  const char* name;
  ByteSet leads;
  std::string text;
  std::string expect;
};

class LeadBytesBelow80 : public ::testing::TestWithParam<LowLeadRow> {};

TEST_P(LeadBytesBelow80, StepOverTheirSecondBytes) {
  const TextModel model = TextModel::WithLeadBytes(GetParam().leads);
  EXPECT_EQ(NormalizeLineBreaks(model, GetParam().text), GetParam().expect);
}

const LowLeadRow kLowLeadRows[] = {
    {"AsciiLead", LeadBytesOf({{'A', 'A'}}), "A\n\nA", "A\n\r\nA"},
    {"AsciiLeadAtTheEnd", LeadBytesOf({{'A', 'A'}}), "\nA", "\r\nA"},
    // The table looks at a line-break byte before it asks about lead bytes.
    {"CrIsALeadByte", LeadBytesOf({{0x0D, 0x0D}}), "\ra\r\n", "\r\na\r\n"},
    {"LfIsALeadByte", LeadBytesOf({{0x0A, 0x0A}}), "\na", "\r\na"},
};

INSTANTIATE_TEST_SUITE_P(Rows, LeadBytesBelow80, ::testing::ValuesIn(kLowLeadRows),
                         test_support::RowName());

// More lone line breaks than the counting pass remembers: the rest of the
// text is scanned again while the result is filled, and must agree.
struct ManyBreaksRow {
  const char* name;
  ByteSet leads;
};

class ManyLoneBreaks : public ::testing::TestWithParam<ManyBreaksRow> {};

TEST_P(ManyLoneBreaks, AllMadeCrLf) {
  const TextModel model = TextModel::WithLeadBytes(GetParam().leads);
  std::string text, expect;
  // Some 1.2 million lone ones, the rest second bytes and CR LF.
  for (int i = 0; i < 2400000; ++i) {
    switch (i % 4) {
      case 0: text += "a\n"; expect += "a\r\n"; break;
      case 1: text += "\x82\n"; expect += "\x82\n"; break;  // a second byte
      case 2: text += "\r"; expect += "\r\n"; break;
      default: text += "\r\n"; expect += "\r\n"; break;
    }
  }
  EXPECT_TRUE(test_support::SameText(NormalizeLineBreaks(model, text), expect));
}

const ManyBreaksRow kManyBreaksRows[] = {
    {"HighLeadBytes", test_support::CodePage932LeadBytes()},
    {"LeadBytesBelow80", LeadBytesOf({{'b', 'b'}, {0x81, 0x9F}})},
};

INSTANTIATE_TEST_SUITE_P(Rows, ManyLoneBreaks, ::testing::ValuesIn(kManyBreaksRows),
                         test_support::RowName());

}  // namespace
}  // namespace okikae
