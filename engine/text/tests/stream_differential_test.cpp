// The streams against the whole-text functions, on reproducible random texts
// cut every way that matters: inside an occurrence, inside a partial match
// that fails, between CR and LF, between a lead byte and its second byte,
// into empty pieces and into one-byte pieces.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "random_bytes.h"
#include "stream_pieces.h"
#include "text/line_breaks.h"
#include "text/replace_all_stream.h"
#include "text/replace_rule.h"
#include "text/replacement_stream.h"
#include "text/text_model.h"
#include "testsupport/named_rows.h"
#include "testsupport/text_model_scope.h"

namespace okikae {
namespace {

using stream_test::CutsName;
using stream_test::CutsOf;
using stream_test::LineBreaksInPieces;
using stream_test::ReplacedInPieces;
using stream_test::Streamed;
using test_support::LeadBytesOf;
using test_support::PrintTo;

// Lead bytes of every double-byte code page below (81, 88, 9F, E0, FE; A1
// leads in all but 932), CR and LF, letters, and bytes that lead nowhere.
constexpr unsigned char kAlphabet[] = {0x81, 0x88, 0x9F, 0xA1, 0xE0, 0xFE, 0x0D, 0x0A,
                                       0x0D, 0x0A, 0x41, 0x61, 0x61, 0x40, 0x80, 0xFF};

class RandomInputs : public test_support::RandomBytes {
 public:
  explicit RandomInputs(unsigned variant) : RandomBytes(variant, kAlphabet) {}

  // Mostly cut from the converted text, so that it occurs, CR LF and all;
  // sometimes empty, a run of one byte, or random bytes.
  std::string Search(const std::string& converted) {
    switch (Below(6)) {
      case 0:
        return "";
      case 1:
        return std::string(1 + Below(3), 'a');
      case 2:
        return Bytes(1 + Below(4));
      default:
        if (converted.empty()) return Bytes(1 + Below(4));
        const std::size_t at = Below(converted.size());
        return converted.substr(at, 1 + Below(6));
    }
  }
  std::string Replacement(const std::string& search) {
    return Below(5) == 0 ? search : Bytes(Below(4));
  }
};

struct ModelCase {
  const char* name;
  TextModel model;
};

class StreamDifferential : public ::testing::TestWithParam<ModelCase> {};

TEST_P(StreamDifferential, LineBreaksInPiecesAsInTheWholeText) {
  const TextModel& model = GetParam().model;
  RandomInputs random(20240711);
  for (int round = 0; round < 400; ++round) {
    const std::string text = random.Bytes(random.Below(40));
    const std::string expect = NormalizeLineBreaks(model, text);
    SCOPED_TRACE(::testing::PrintToString(text));
    for (const stream_test::Cuts& cuts : CutsOf(text.size()))
      ASSERT_EQ(LineBreaksInPieces(model, text, cuts), expect) << CutsName(cuts);
  }
}

TEST_P(StreamDifferential, ReplacementInPiecesAsInTheWholeText) {
  const TextModel& model = GetParam().model;
  RandomInputs random(20240712);
  for (int round = 0; round < 400; ++round) {
    const std::string text = random.Bytes(random.Below(40));
    const std::string search = random.Search(text);
    const std::string replacement = random.Replacement(search);
    Streamed expect;
    expect.text = ReplaceAllText(model, text, search, replacement, &expect.occurrences);
    SCOPED_TRACE(::testing::PrintToString(text) + " / " + ::testing::PrintToString(search));
    for (const stream_test::Cuts& cuts : CutsOf(text.size())) {
      ASSERT_EQ(ReplacedInPieces<ReplaceAllStream>(model, text, search, replacement, cuts), expect)
          << CutsName(cuts);
      ASSERT_EQ(ReplacedInPieces<ReplaceAllStream>(model, text, search, replacement, cuts,
                                                   stream_test::Ending::kFeedLast),
                expect)
          << CutsName(cuts) << ", the last piece by FeedLast";
    }
  }
}

TEST_P(StreamDifferential, BothInPiecesAsOnTheWholeText) {
  const TextModel& model = GetParam().model;
  RandomInputs random(20240713);
  for (int round = 0; round < 600; ++round) {
    const std::string text = random.Bytes(random.Below(40));
    const std::string converted = WithNormalizedLineBreaks(model, text);
    const std::string search = random.Search(converted);
    const std::string replacement = random.Replacement(search);
    Streamed expect;
    expect.text = ReplaceAllText(model, converted, search, replacement, &expect.occurrences);
    expect.line_breaks_changed = converted != text;
    SCOPED_TRACE(::testing::PrintToString(text) + " / " + ::testing::PrintToString(search));
    for (const stream_test::Cuts& cuts : CutsOf(text.size()))
      ASSERT_EQ(ReplacedInPieces<ReplacementStream>(model, text, search, replacement, cuts),
                expect)
          << CutsName(cuts);
  }
}

// Texts longer than the vector widths, and search texts longer than a
// piece, in pieces of random lengths.
TEST_P(StreamDifferential, LongTextsInRandomPieces) {
  const TextModel& model = GetParam().model;
  RandomInputs random(20240714);
  for (int round = 0; round < 300; ++round) {
    const std::string text = random.Bytes(100 + random.Below(400));
    const std::string converted = WithNormalizedLineBreaks(model, text);
    std::string search = random.Search(converted);
    if (random.Below(3) == 0) search = converted.substr(random.Below(converted.size() / 2), 40);
    const std::string replacement = random.Replacement(search);
    Streamed expect;
    expect.text = ReplaceAllText(model, converted, search, replacement, &expect.occurrences);
    expect.line_breaks_changed = converted != text;
    stream_test::Cuts cuts;
    for (std::size_t at = 0;;) {
      at += random.Below(70);
      if (at > text.size()) break;
      cuts.push_back(at);
    }
    SCOPED_TRACE(::testing::PrintToString(text) + " / " + ::testing::PrintToString(search));
    ASSERT_EQ(ReplacedInPieces<ReplacementStream>(model, text, search, replacement, cuts), expect)
        << CutsName(cuts);
  }
}

// The language goes with the code page: Japanese, Chinese, Korean.
const ModelCase kModels[] = {
    {"SingleByte", TextModel()},
    {"CodePage932", TextModel::For(932, 0x0411)},
    {"CodePage936", TextModel::For(936, 0x0804)},
    {"CodePage949", TextModel::For(949, 0x0412)},
    {"CodePage950", TextModel::For(950, 0x0404)},
    {"LeadBytesBelow80", TextModel::WithLeadBytes(
                             LeadBytesOf({{0x0A, 0x0A}, {0x0D, 0x0D}, {0x41, 0x41}, {0x81, 0x9F}}))},
};

INSTANTIATE_TEST_SUITE_P(Models, StreamDifferential, ::testing::ValuesIn(kModels),
                         test_support::RowName());

}  // namespace
}  // namespace okikae
