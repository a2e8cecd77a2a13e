// The fast replacement rule and line-break conversion against a plain
// transcription of their rules, on many reproducible random inputs.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "random_bytes.h"
#include "text/line_breaks.h"
#include "text/replace_rule.h"
#include "text/text_model.h"
#include "testsupport/named_rows.h"
#include "testsupport/text_model_scope.h"

namespace okikae {
namespace {

using test_support::PrintTo;

using test_support::LeadBytesOf;

// --- The rules as written, one step at a time -----------------------------

ByteKind ReferenceByteKindAt(const TextModel& model, const std::string& t, std::size_t i) {
  if (!model.DoubleByteEnabled()) return ByteKind::Single;
  if (i == t.size()) return ByteKind::Single;
  auto member = [&](std::size_t at) {
    return model.LeadByteSet().Contains(static_cast<unsigned char>(t[at]));
  };
  if (i == 0) return member(0) ? ByteKind::Lead : ByteKind::Single;
  std::size_t k = 0;
  for (std::size_t at = i; at > 0 && member(at - 1); --at) ++k;
  if (k % 2 == 1) return ByteKind::Trail;
  return member(i) ? ByteKind::Lead : ByteKind::Single;
}

std::optional<std::size_t> ReferenceFindMatch(const TextModel& model, const std::string& t,
                                              const std::string& s) {
  if (s.empty() || t.empty()) return std::nullopt;
  for (std::size_t q = 0;;) {
    std::optional<std::size_t> p;
    for (std::size_t at = q; at + s.size() <= t.size(); ++at) {
      if (t.compare(at, s.size(), s) == 0) {
        p = at;
        break;
      }
    }
    if (!p) return std::nullopt;
    if (ReferenceByteKindAt(model, t, *p) != ByteKind::Trail) return p;
    q = *p + 1;
  }
}

std::string ReferenceReplaceAllText(const TextModel& model, const std::string& t,
                                    const std::string& s, const std::string& r) {
  std::string result;
  std::string rest = t;
  while (!rest.empty()) {
    const auto p = ReferenceFindMatch(model, rest, s);
    if (!p) {
      result += rest;
      break;
    }
    result += rest.substr(0, *p);
    result += r;
    rest = rest.substr(*p + s.size());
  }
  return result;
}

// One walk of the conversion's table; `out` null counts only.
std::size_t ReferenceLineBreakWalk(const TextModel& model, const std::string& t, std::string* out) {
  std::size_t length = 0;
  auto put = [&](const std::string& bytes) {
    length += bytes.size();
    if (out) *out += bytes;
  };
  for (std::size_t i = 0; i < t.size();) {
    const auto c = static_cast<unsigned char>(t[i]);
    if (c == '\n') {
      put("\r\n");
      i += 1;
    } else if (c == '\r') {
      put("\r\n");
      i += (i + 1 < t.size() && t[i + 1] == '\n') ? 2 : 1;
    } else if (model.LeadByteSet().Contains(c) && i + 1 < t.size()) {
      put(t.substr(i, 2));
      i += 2;
    } else {
      put(t.substr(i, 1));
      i += 1;
    }
  }
  return length;
}

std::string ReferenceNormalizeLineBreaks(const TextModel& model, const std::string& t) {
  std::string result;
  result.reserve(ReferenceLineBreakWalk(model, t, nullptr));
  ReferenceLineBreakWalk(model, t, &result);
  return result;
}

// --- Random inputs -----------------------------------------------------------

// Heavy in lead bytes of code page 932 (some of them usual second bytes as
// well), with CR, LF, a few ASCII letters and a high byte that leads nothing.
constexpr unsigned char kAlphabet[] = {0x81, 0x88, 0x9F, 0xE0, 0xFC, 0x83, 0x88, 0x9F,
                                       0x0D, 0x0A, 0x0D, 0x0A, 0x41, 0x61, 0x40, 0xA0};

class RandomInputs : public test_support::RandomBytes {
 public:
  explicit RandomInputs(unsigned variant) : RandomBytes(variant, kAlphabet) {}

  // Lengths around the 16-, 32- and 64-byte vector widths, and some longer.
  std::size_t TextLength() {
    const std::size_t widths[] = {0, 1, 15, 16, 17, 31, 32, 33, 47, 63, 64, 65, 95, 128, 300};
    const std::size_t base = widths[Below(std::size(widths))];
    return base + Below(3);
  }
  std::string Search(const std::string& text) {
    if (!text.empty() && Below(2) == 0) {
      const std::size_t at = Below(text.size());
      return text.substr(at, 1 + Below(std::min<std::size_t>(6, text.size() - at)));
    }
    return Bytes(Below(5));
  }
  // A text of `length` bytes that repeats a short unit, and a long search
  // text cut from it that either occurs at every repetition or mismatches
  // only at its second-last byte: the inputs on which the byte search's
  // candidate checks stop paying and the Two-Way search takes over.
  std::string PeriodicText(std::size_t length) {
    const std::string unit = Bytes(1 + Below(7));
    std::string text;
    while (text.size() < length) text += unit;
    text.resize(length);
    if (Below(3) == 0) text[Below(length)] = Byte();
    return text;
  }
  std::string LongSearch(const std::string& text) {
    const std::size_t length = 16 + Below(500);
    std::string search = text.substr(Below(40), length);
    if (Below(2) == 0) search[search.size() - 2] = Byte();
    return search;
  }
};

// A copy in a heap block of exactly its size, so that any read past the
// text's end is caught by the address sanitizer.
class ExactCopy {
 public:
  explicit ExactCopy(const std::string& text)
      : bytes_(new char[text.size() == 0 ? 1 : text.size()]), size_(text.size()) {
    text.copy(bytes_.get(), text.size());
  }
  TextView View() const { return TextView(bytes_.get(), size_); }

 private:
  std::unique_ptr<char[]> bytes_;
  std::size_t size_;
};

struct ModelCase {
  const char* name;
  ByteSet leads;  // none: two-byte characters off
};

class Differential : public ::testing::TestWithParam<ModelCase> {};

TEST_P(Differential, FastFunctionsAgreeWithTheRules) {
  const TextModel model = TextModel::WithLeadBytes(GetParam().leads);
  RandomInputs random(20240601);
  for (int round = 0; round < 6000; ++round) {
    const std::string text = random.Bytes(random.TextLength());
    const std::string search = random.Search(text);
    const std::string replacement = random.Bytes(random.Below(4));
    const ExactCopy t(text), s(search), r(replacement);
    SCOPED_TRACE(::testing::PrintToString(text) + " / " + ::testing::PrintToString(search));

    ASSERT_EQ(FindMatch(model, t.View(), s.View()), ReferenceFindMatch(model, text, search));
    ASSERT_EQ(ReplaceAllText(model, t.View(), s.View(), r.View()),
              ReferenceReplaceAllText(model, text, search, replacement));
    ASSERT_EQ(NormalizeLineBreaks(model, t.View()), ReferenceNormalizeLineBreaks(model, text));
    const std::size_t at = random.Below(text.size() + 1);
    ASSERT_EQ(ByteKindAt(model, t.View(), at), ReferenceByteKindAt(model, text, at)) << "offset " << at;
  }
}

// Stepping character by character from the first byte lands on every byte the
// rules call a character's start, and steps over each two-byte character whole.
TEST_P(Differential, CharacterStepsLandOnTheStartsTheRulesName) {
  const TextModel model = TextModel::WithLeadBytes(GetParam().leads);
  RandomInputs random(20240603);
  for (int round = 0; round < 2000; ++round) {
    const std::string text = random.Bytes(random.TextLength());
    const ExactCopy t(text);
    SCOPED_TRACE(::testing::PrintToString(text));
    std::size_t starts = 0;
    for (std::size_t p = 0; p < text.size(); p += CharacterLengthAt(model, t.View(), p)) {
      const ByteKind kind = ReferenceByteKindAt(model, text, p);
      ASSERT_NE(kind, ByteKind::Trail) << "offset " << p;
      const bool whole_pair = kind == ByteKind::Lead && p + 1 < text.size();
      ASSERT_EQ(CharacterLengthAt(model, t.View(), p), whole_pair ? 2u : 1u) << "offset " << p;
      ++starts;
    }
    std::size_t expected_starts = 0;
    for (std::size_t p = 0; p < text.size(); ++p)
      if (ReferenceByteKindAt(model, text, p) != ByteKind::Trail) ++expected_starts;
    ASSERT_EQ(starts, expected_starts);
  }
}

TEST_P(Differential, LongPeriodicTextsAgreeWithTheRules) {
  const TextModel model = TextModel::WithLeadBytes(GetParam().leads);
  RandomInputs random(20240602);
  for (int round = 0; round < 40; ++round) {
    const std::string text = random.PeriodicText(6000 + random.Below(4000));
    const std::string search = random.LongSearch(text);
    const std::string replacement = random.Bytes(random.Below(4));
    const ExactCopy t(text), s(search), r(replacement);
    SCOPED_TRACE("round " + std::to_string(round) + ": " + ::testing::PrintToString(search));

    ASSERT_EQ(FindMatch(model, t.View(), s.View()), ReferenceFindMatch(model, text, search));
    ASSERT_EQ(ReplaceAllText(model, t.View(), s.View(), r.View()),
              ReferenceReplaceAllText(model, text, search, replacement));
  }
}

const ModelCase kModels[] = {
    {"CodePage932", test_support::CodePage932LeadBytes()},
    {"DoubleByteOff", ByteSet()},
    {"WideRange", LeadBytesOf({{0x81, 0xFE}})},
    {"LeadBytesBelow80", LeadBytesOf({{0x0D, 0x0D}, {0x41, 0x41}, {0x81, 0x9F}})},
};

INSTANTIATE_TEST_SUITE_P(Models, Differential, ::testing::ValuesIn(kModels),
                         test_support::RowName());

}  // namespace
}  // namespace okikae
