// A file's new content made as its old content is read: the same bytes as
// the whole-text functions give, whatever the size of the pieces read, and
// right past 4 GiB, where a 32-bit count would wrap.
#include "run/replaced_content.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "testsupport/named_rows.h"
#include "text/line_breaks.h"
#include "text/replace_rule.h"
#include "text/text_model.h"

namespace okikae {
namespace {

using test_support::PrintTo;

class MemoryBytes final : public ByteSource {
 public:
  explicit MemoryBytes(std::string bytes) : bytes_(std::move(bytes)) {}
  long ReadAt(char* buffer, std::size_t size, std::uint64_t offset) override {
    if (offset >= bytes_.size()) return 0;
    return static_cast<long>(bytes_.copy(buffer, size, offset));
  }

 private:
  std::string bytes_;
};

struct ContentCase {
  const char* name;
  std::string text, search, replacement;
  unsigned code_page;  // 0: no two-byte characters
};

class ReplacedContentTest : public ::testing::TestWithParam<ContentCase> {};

// Every piece size from one byte to past the text cuts it everywhere: in an
// occurrence, between CR and LF, between a lead byte and its second byte.
TEST_P(ReplacedContentTest, MakesWhatTheWholeTextGivesForEveryPieceSize) {
  const ContentCase& c = GetParam();
  const TextModel model = c.code_page ? TextModel::For(c.code_page, 0x0411) : TextModel();
  std::size_t expected_count = 0;
  const Text converted = NormalizeLineBreaks(model, c.text);
  const Text expected = ReplaceAllText(model, converted, c.search, c.replacement, &expected_count);
  for (std::size_t piece = 1; piece <= c.text.size() + 1; ++piece) {
    SCOPED_TRACE("pieces of " + std::to_string(piece));
    MemoryBytes source(c.text);
    const PieceBuffer buffer(piece);
    ReplacedContent content(model, c.search, c.replacement, buffer);
    Text made;
    TextAppender out(made);
    const std::string path = "a.txt";
    content.WriteTo(OldBytes{source, c.text.size(), path}, out);
    EXPECT_EQ(made, expected);
    EXPECT_EQ(content.Occurrences(), expected_count);
    EXPECT_EQ(content.LineBreaksChanged(), converted != c.text);
    EXPECT_EQ(content.ContentChanged(), expected != c.text);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Texts, ReplacedContentTest,
    ::testing::Values(
        ContentCase{"Occurrences", "foo bar foo\r\nfoofoo", "foo", "barbaz", 0},
        ContentCase{"LoneBreaks", "a\nb\rc\r\n\n\r", "b", "B", 0},
        ContentCase{"SearchSpansALineBreak", "x\ny\nx\ny", "x\r\ny", "Z", 0},
        ContentCase{"ReplacedByItself", "aXa", "a", "a", 0},
        ContentCase{"NothingFound", "abc\r\n", "zz", "q", 0},
        // 0x83 0x6F is one character: its second byte begins no "o".
        ContentCase{"SecondByteBeginsNoMatch", "\x83oo o\x83o\n", "o", "0", 932},
        ContentCase{"SecondByteIsNoLineBreak", "\x81\n\x81\r\n\x81\rA\n", "A", "B", 932},
        ContentCase{"EmptyText", "", "a", "b", 0}),
    test_support::RowName());

// A source as large as it says, without storing it: lines of 'x' ending in
// CR LF, and around 4 GiB a few bytes that change: "foo" across the 4 GiB
// mark, and a lone LF just after it.
class LargeSource final : public ByteSource {
 public:
  static constexpr std::uint64_t kMark = std::uint64_t{1} << 32;
  static constexpr std::uint64_t kSize = kMark + (std::uint64_t{1} << 20);
  static constexpr std::uint64_t kLine = 4096;
  static constexpr char kSpecial[] = "fo|o\n";  // '|' marks where 4 GiB falls
  static constexpr std::uint64_t kSpecialAt = kMark - 2;

  long ReadAt(char* buffer, std::size_t size, std::uint64_t offset) override {
    if (offset >= kSize) return 0;
    const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(size, kSize - offset));
    // Every line is the same; the buffer is filled a line at a time.
    for (std::size_t done = 0; done < n;) {
      const std::uint64_t at = offset + done;
      const std::uint64_t in_line = at % kLine;
      const std::size_t part = static_cast<std::size_t>(std::min<std::uint64_t>(kLine - in_line, n - done));
      std::memset(buffer + done, 'x', part);
      if (in_line + part == kLine) std::memcpy(buffer + done + part - 2, "\r\n", 2);
      else if (in_line + part == kLine - 1) buffer[done + part - 1] = '\r';
      done += part;
    }
    Overlay(buffer, n, offset);
    return static_cast<long>(n);
  }

 private:
  // The changed bytes, wherever the range read meets them.
  static void Overlay(char* buffer, std::size_t n, std::uint64_t offset) {
    const std::string special = "foo\n";
    for (std::size_t i = 0; i < special.size(); ++i) {
      const std::uint64_t at = kSpecialAt + i;
      if (at >= offset && at < offset + n) buffer[at - offset] = special[i];
    }
  }
};

// Keeps only the bytes written around one place, and counts the rest.
class SpanSink final : public TextSink {
 public:
  SpanSink(std::uint64_t from, std::size_t size) : from_(from), size_(size) {}
  void Append(TextView bytes) override {
    const std::uint64_t end = at_ + bytes.size();
    if (end > from_ && at_ < from_ + size_) {
      const std::uint64_t lo = std::max(at_, from_);
      const std::uint64_t hi = std::min<std::uint64_t>(end, from_ + size_);
      kept_.append(bytes.substr(static_cast<std::size_t>(lo - at_), static_cast<std::size_t>(hi - lo)));
    }
    at_ = end;
  }
  std::uint64_t Total() const { return at_; }
  const std::string& Kept() const { return kept_; }

 private:
  std::uint64_t from_;
  std::size_t size_;
  std::uint64_t at_ = 0;
  std::string kept_;
};

TEST(ReplacedContentLarge, CountsAndPlacesBytesPastFourGibibytes) {
  LargeSource source;
  const PieceBuffer buffer(std::size_t{8} << 20);
  const TextModel model;
  std::uint64_t last_read = 0;
  ReplacedContent content(model, "foo", "barbaz", buffer,
                          [&](std::uint64_t read) { last_read = read; });
  // The output is the input up to the special bytes, which are where the
  // input has them.
  SpanSink out(LargeSource::kSpecialAt - 4, 16);
  const std::string path = "large.txt";
  content.WriteTo(OldBytes{source, LargeSource::kSize, path}, out);
  EXPECT_EQ(last_read, LargeSource::kSize);
  EXPECT_EQ(content.Occurrences(), 1u);
  EXPECT_TRUE(content.LineBreaksChanged());
  // "foo" grew by three bytes, the lone LF by one.
  EXPECT_EQ(out.Total(), LargeSource::kSize + 3 + 1);
  EXPECT_EQ(out.Kept(), "xxxxbarbaz\r\nxxxx");
}

}  // namespace
}  // namespace okikae
