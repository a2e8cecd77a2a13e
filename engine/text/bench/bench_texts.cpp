/*
 * Builds the benchmark texts in memory from a seeded mt19937, so the same size and variant give
 * the same bytes. The two prose functions loop alike: draw a word or phrase from the writer's
 * generator, hand it whole to Put until Full, then let Finish cut the text to the exact size.
 * Content and "foo" spacing share that one generator, so an added or reordered draw changes what
 * follows it. The other two functions draw nothing.
 */
#include "bench_texts.h"

#include <random>
#include <string_view>

namespace okikae::bench {
namespace {

// No entry contains a lowercase "foo", so in the ASCII prose the matches come from Put alone; a
// word such as "food" would raise their density.
constexpr std::string_view kWords[] = {
    "the",    "of",      "and",    "a",       "to",     "in",      "is",     "you",
    "that",   "it",      "he",     "was",     "for",    "on",      "are",    "as",
    "with",   "his",     "they",   "at",      "be",     "this",    "have",   "from",
    "or",     "one",     "had",    "by",      "word",   "but",     "not",    "what",
    "all",    "were",    "we",     "when",    "your",   "can",     "said",   "there",
    "use",    "an",      "each",   "which",   "she",    "do",      "how",    "their",
    "if",     "will",    "up",     "other",   "about",  "out",     "many",   "then",
    "them",   "these",   "so",     "some",    "her",    "would",   "make",   "like",
    "river",  "mountain", "quietly", "morning", "letter", "meadow", "garden", "forest",
    "fox",    "fort",    "fold",   "follow",  "fond",   "font",    "forum",  "fog",
    "Foo",    "fo",      "fob",    "of",      "off",    "offer",   "often",  "soft",
};

// Appends words until `line` holds about 70 characters, then CR LF; a "foo"
// goes in every `foo_every` bytes or so.
class ProseWriter {
 public:
  ProseWriter(std::size_t size, unsigned variant) : size_(size), random_(variant) { text_.reserve(size); }

  bool Full() const { return text_.size() >= size_; }
  std::mt19937& Random() { return random_; }

  void Put(std::string_view bytes) {
    text_.append(bytes);
    line_ += bytes.size();
    // Tested only after a whole word or phrase, so neither the "foo" nor the line break can split
    // a two-byte character. The step is 1536 to 2559 bytes, about 2 KiB on average.
    if (text_.size() >= next_foo_) {
      text_.append(" foo ");
      next_foo_ += 1536 + random_() % 1024;
    }
    if (line_ >= 70) {
      text_.append("\r\n");
      line_ = 0;
    }
  }

  Text Finish() {
    text_.resize(size_);
    // A cut CR LF or a cut character would make the ending a special case.
    for (std::size_t i = size_ >= 8 ? size_ - 8 : 0; i < size_; ++i) text_[i] = '.';
    // text_ is a member, so without the move it would be copied; the writer is spent afterwards.
    return std::move(text_);
  }

 private:
  std::size_t size_;
  std::mt19937 random_;
  Text text_;
  std::size_t line_ = 0;
  std::size_t next_foo_ = 1024;
};

std::string_view RandomWord(std::mt19937& random) {
  return kWords[random() % std::size(kWords)];
}

// A two-byte character of code page 932: hiragana (82 9F-F1), katakana
// (83 40-96), or a kanji whose lead byte is 88-9F or E0-EA and whose second
// byte is 40-7E or 80-FC.
void PutJapaneseCharacter(std::string& out, std::mt19937& random) {
  const unsigned kind = random() % 10;
  unsigned lead, trail;
  if (kind < 4) {
    lead = 0x82;
    trail = 0x9F + random() % (0xF1 - 0x9F + 1);
  } else if (kind < 6) {
    lead = 0x83;
    trail = 0x40 + random() % (0x96 - 0x40 + 1);
    if (trail == 0x7F) trail = 0x80;
  } else {
    // 24 + 11 = 35 lead bytes: picks 0 to 23 give 88 to 9F, picks 24 to 34 give E0 to EA.
    const unsigned leads = (0x9F - 0x88 + 1) + (0xEA - 0xE0 + 1);
    const unsigned pick = random() % leads;
    lead = pick < 0x18 ? 0x88 + pick : 0xE0 + (pick - 0x18);
    // 188 values, first 40 to FB; those from 7F up then shift by one, so FB becomes FC.
    trail = 0x40 + random() % (0xFC - 0x40);
    if (trail >= 0x7F) ++trail;  // 7F is no second byte
  }
  out += static_cast<char>(lead);
  out += static_cast<char>(trail);
}

}  // namespace

Text AsciiProse(std::size_t size, unsigned variant) {
  ProseWriter writer(size, variant);
  while (!writer.Full()) {
    std::string word(RandomWord(writer.Random()));
    word += writer.Random()() % 12 == 0 ? ". " : " ";
    writer.Put(word);
  }
  return writer.Finish();
}

Text ShiftJisProse(std::size_t size, unsigned variant) {
  ProseWriter writer(size, variant);
  std::string phrase;
  while (!writer.Full()) {
    phrase.clear();
    if (writer.Random()() % 6 == 0) {
      phrase += RandomWord(writer.Random());
      phrase += ' ';
    } else {
      const unsigned characters = 2 + writer.Random()() % 8;
      for (unsigned i = 0; i < characters; ++i) PutJapaneseCharacter(phrase, writer.Random());
    }
    writer.Put(phrase);
  }
  return writer.Finish();
}

Text MemberTrails(std::size_t size) {
  Text text;
  text.reserve(size);
  while (text.size() + 2 <= size) text.append("\x88\x9F");
  // An odd size comes out one byte short: 5 gives 4 bytes.
  return text;
}

Text WithLfBreaks(TextView text) {
  Text out;
  out.reserve(text.size());
  // Only a CR directly before an LF is dropped: CR CR LF becomes CR LF, and a lone CR stays.
  for (std::size_t i = 0; i < text.size(); ++i)
    if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) out += text[i];
  return out;
}

}  // namespace okikae::bench
