// okikae-cli -n --diff shows what a run would change as a unified diff: the
// same hunks as diff -u makes of the decoded texts, whatever the code page,
// the line breaks and the pieces the file is read in, with the replaced
// stretches marked and nothing passed to the terminal that could act on it.
#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

#include "cli/tests/run_cli.h"
#include "cli/tests/test_texts.h"
#include "testsupport/named_rows.h"
#include "testsupport/temp_folder.h"

namespace okikae::cli {
namespace {

using test_support::TempDir;

constexpr std::size_t kPiece = std::size_t{1} << 20;  // what a run reads at once
const char* const kUtf8Locale = "C.UTF-8";

std::string ReplacedAll(std::string text, const std::string& search, const std::string& by) {
  for (std::size_t p = text.find(search); p != std::string::npos; p = text.find(search, p + by.size()))
    text.replace(p, search.size(), by);
  return text;
}

// Every line break (CR LF, LF, a lone CR) as the LF diff reads.
std::string LfBreaks(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\r') out += text[i];
    else if (i + 1 >= text.size() || text[i + 1] != '\n') out += '\n';
  }
  return out;
}

std::string DecodedToUtf8(const std::string& bytes, const std::string& charset) {
  if (charset == "UTF-8") return bytes;
  const Outcome decoded =
      RunCli(Invocation{{"-f", charset, "-t", "UTF-8"}, bytes, "C", ".", {}, "/usr/bin/iconv"});
  EXPECT_EQ(decoded.exit_code, 0) << decoded.err;
  return decoded.out;
}

// What diff -u makes of the two texts, both files named `name`.
std::string ReferenceDiff(const std::string& name, const std::string& old_text,
                          const std::string& new_text) {
  const TempDir folder;
  folder.Write("old", old_text);
  folder.Write("new", new_text);
  const Outcome diff = RunCli(Invocation{
      {"-u", "--label", name, "--label", name, "old", "new"}, "", "C", folder.Path(), {}, "/usr/bin/diff"});
  EXPECT_EQ(diff.exit_code, old_text == new_text ? 0 : 1) << diff.err;
  return diff.out;
}

// The diff's own lines of okikae-cli's output: up to the line that says
// what happened to the line breaks, or the summary's.
std::string DiffLines(const std::string& out) {
  std::string diff;
  for (const std::string& line : Lines(out)) {
    if (line.empty() || std::string(" -+@\\").find(line[0]) == std::string::npos) break;
    diff += line + "\n";
  }
  return diff;
}

// The plain marks taken away.
std::string Unmarked(std::string text) {
  for (const char* mark : {"[-", "-]", "{+", "+}"})
    for (std::size_t p = text.find(mark); p != std::string::npos; p = text.find(mark, p))
      text.erase(p, 2);
  return text;
}

struct ReferenceCase {
  const char* name;
  std::string bytes;    // the file, in `charset`
  std::string charset;  // --encoding's name and iconv's
  std::string search;   // typed, in UTF-8
  std::string replacement;
};
using test_support::PrintTo;

class DiffAsDiffU : public ::testing::TestWithParam<ReferenceCase> {};

TEST_P(DiffAsDiffU, ShowsTheHunksOfTheDecodedTexts) {
  const ReferenceCase& c = GetParam();
  const TempDir folder;
  folder.Write("f.txt", c.bytes);
  const Outcome run = RunCli(Invocation{{"-n", "--diff", "--color=never", "--encoding", c.charset,
                                         "-s", c.search, "-r", c.replacement, "f.txt"},
                                        "", kUtf8Locale, folder.Path()});
  EXPECT_EQ(run.exit_code, 0) << run.err;
  const std::string old_text = LfBreaks(DecodedToUtf8(c.bytes, c.charset));
  const std::string reference =
      ReferenceDiff("'f.txt'", old_text, ReplacedAll(old_text, c.search, c.replacement));
  ASSERT_NE(reference, "");
  EXPECT_EQ(Unmarked(DiffLines(run.out)), reference);
  EXPECT_TRUE(Holds(run.out, "{+" + c.replacement + "+}")) << run.out;
  EXPECT_TRUE(Holds(run.out, "[-" + c.search + "-]")) << run.out;
  EXPECT_EQ(folder.Read("f.txt"), c.bytes) << "a dry run wrote the file";
}

// Lines of Japanese prose, numbered, one in `every` holding `word`.
std::string Prose(int lines, int every, const std::string& word, const std::string& line_break) {
  std::string text;
  for (int i = 1; i <= lines; ++i) {
    text += "第" + std::to_string(i) + "行、名前はまだ無い";
    if (i % every == 0) text += "、" + word + "。";
    text += line_break;
  }
  return text;
}

// Lines changed with 5, 6, 7 and 8 lines between them: hunks joined as
// diff -u joins them and apart as it keeps them apart.
std::string Gaps(const std::string& line_break) {
  std::string text;
  int n = 0;
  for (int gap : {0, 5, 6, 7, 8, 2}) {
    for (int i = 0; i < gap; ++i) text += "行" + std::to_string(++n) + line_break;
    text += "ここに猫がいる" + line_break;
  }
  return text + "終わり";  // no line break at the end
}

// `text` made `size` bytes long by lines of ASCII, the last without its
// line break.
std::string PaddedTo(std::string text, std::size_t size, char filler) {
  while (text.size() + 62 <= size) text += std::string(60, filler) + "\r\n";
  return text + std::string(size - text.size(), filler);
}

std::string ShiftJis(const std::string& utf8) {
  const Outcome encoded =
      RunCli(Invocation{{"-f", "UTF-8", "-t", "CP932"}, utf8, "C", ".", {}, "/usr/bin/iconv"});
  EXPECT_EQ(encoded.exit_code, 0) << encoded.err;
  return encoded.out;
}

// A Shift_JIS text whose bytes around the end of the first piece are a
// two-byte character whose second byte is '\' (ソ, 83 5C), and whose
// search text "猫" begins one byte before the end of the second.
std::string ShiftJisAcrossPieces() {
  std::string text = PaddedTo(ShiftJis(Prose(9000, 8, "猫", "\r\n")), kPiece - 1 - 40, 'a');
  text += "\r\n" + std::string(38, 'b') + ShiftJis("ソ\\表") + "\r\n";
  const std::string cat = ShiftJis("猫");
  while (text.size() % 100 != 0) text += 'c';
  text += ShiftJis(Prose(20, 3, "犬", "\n"));
  text = PaddedTo(text, 2 * kPiece - 1 - 2, 'd');
  text += "\r\n" + cat + "e\r\n" + ShiftJis(Prose(30, 4, "猫", "\r"));
  return text;
}

// The same in UTF-8: "猫" (three bytes) across both cuts.
std::string Utf8AcrossPieces() {
  std::string text = PaddedTo(Prose(9000, 8, "猫", "\n"), kPiece - 1 - 40, 'a');
  text += "\n" + std::string(38, 'b');
  text += "猫z\n";  // its first byte ends the first piece
  text += Prose(9000, 9, "犬", "\r\n");
  text = PaddedTo(text, 2 * kPiece - 2 - 3, 'd');
  text += "\r\n" + std::string(1, 'x') + "猫\n" + Prose(10, 2, "猫", "\r\n");
  return text;
}

const ReferenceCase kReferenceCases[] = {
    {"LfLines", Prose(60, 7, "猫", "\n"), "UTF-8", "猫", "ネコ"},
    {"CrLfLines", Prose(60, 11, "猫", "\r\n"), "UTF-8", "猫", "犬"},
    {"MixedLineBreaks", Prose(20, 3, "猫", "\n") + Prose(20, 4, "猫", "\r\n") + Prose(9, 2, "猫", "\r"),
     "UTF-8", "猫", "ねこ"},
    {"JoinedAndApartHunks", Gaps("\n"), "UTF-8", "猫", "犬"},
    {"ShiftJisLines", ShiftJis(Gaps("\r\n")), "CP932", "猫", "ネコ"},
    {"ShiftJisSecondByteLikeTheSearch", ShiftJis("ソ\\表\r\n予\\定\r\n表示\r\n"), "CP932", "\\", "￥"},
    {"ShiftJisAcrossPieces", ShiftJisAcrossPieces(), "CP932", "猫", "ネコ"},
    {"ShiftJisTrailByteAtTheCut", ShiftJisAcrossPieces(), "CP932", "\\", "/"},
    {"Utf8AcrossPieces", Utf8AcrossPieces(), "UTF-8", "猫", "ネコ"},
};
INSTANTIATE_TEST_SUITE_P(Rows, DiffAsDiffU, ::testing::ValuesIn(kReferenceCases), test_support::RowName());

}  // namespace
}  // namespace okikae::cli
