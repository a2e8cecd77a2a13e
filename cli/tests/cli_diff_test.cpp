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


struct ShownCase {
  const char* name;
  std::string bytes;
  std::vector<std::string> args;  // before the path
  std::vector<std::pair<std::string, std::string>> env;
  std::string out;                // all that is printed
};

class DiffShown : public ::testing::TestWithParam<ShownCase> {};

TEST_P(DiffShown, PrintsExactly) {
  const ShownCase& c = GetParam();
  const TempDir folder;
  folder.Write("f.txt", c.bytes);
  std::vector<std::string> args = c.args;
  args.push_back("f.txt");
  const Outcome run = RunCli(Invocation{args, "", kUtf8Locale, folder.Path(), c.env});
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.out, c.out);
}

const std::string kOneChange =
    "1 of 1 file would change: 1 replacement, line breaks would be made CR LF in 0 files\n";

const ShownCase kShownCases[] = {
    {"ControlAndBidiControlEscaped", "a\x1b[2Jfoo\xe2\x80\xae\x7f\r\n",
     {"-n", "--diff", "-s", "foo", "-r", "bar"}, {},
     "--- 'f.txt'\n+++ 'f.txt'\n@@ -1 +1 @@\n"
     "-a\\033[2J[-foo-]\\u202E\\177\n+a\\033[2J{+bar+}\\u202E\\177\n"
     "'f.txt': 1 replacement\n" + kOneChange},
    // CP932 decodes 1A as another control: escaped as the byte it is.
    {"ShiftJisControlEscapedBeforeDecoding", "\x1a\x83\x5cX\x1c\r\n",
     {"-n", "--diff", "--encoding", "shift_jis", "-s", "X", "-r", "Y"}, {},
     "--- 'f.txt'\n+++ 'f.txt'\n@@ -1 +1 @@\n"
     "-\\032\xe3\x82\xbd[-X-]\\034\n+\\032\xe3\x82\xbd{+Y+}\\034\n"
     "'f.txt': 1 replacement\n" + kOneChange},
    {"ColourAlways", "x\r\nfoo\r\n", {"-n", "--diff", "--color=always", "-s", "foo", "-r", "bar"},
     {{"NO_COLOR", "1"}},
     "\033[1m--- 'f.txt'\033[m\n\033[1m+++ 'f.txt'\033[m\n\033[36m@@ -1,2 +1,2 @@\033[m\n x\n"
     "\033[31m-\033[7mfoo\033[27m\033[m\n\033[32m+\033[7mbar\033[27m\033[m\n"
     "'f.txt': 1 replacement\n" + kOneChange},
    // Not a terminal: no colour unless asked for.
    {"ColourAutoOffTheTerminal", "foo\r\n", {"-n", "--diff", "-s", "foo", "-r", "bar"}, {},
     "--- 'f.txt'\n+++ 'f.txt'\n@@ -1 +1 @@\n-[-foo-]\n+{+bar+}\n'f.txt': 1 replacement\n" +
         kOneChange},
    {"NoChangePrintsNothing", "a\r\nb\r\n", {"-n", "--diff", "-s", "foo", "-r", "bar"}, {},
     "0 of 1 file would change: 0 replacements, line breaks would be made CR LF in 0 files\n"},
    {"SameTextPrintsNothing", "foo\r\n", {"-n", "--diff", "-s", "foo", "-r", "foo"}, {},
     "0 of 1 file would change: 1 replacement, line breaks would be made CR LF in 0 files\n"},
    {"OnlyLineBreaks", "a\nb\rc\r\nd\n", {"-n", "--diff", "-s", "foo", "-r", "bar"}, {},
     "--- 'f.txt'\n+++ 'f.txt'\nline breaks would be made CR LF: 3\n"
     "'f.txt': 0 replacements, line breaks would be made CR LF\n"
     "1 of 1 file would change: 0 replacements, line breaks would be made CR LF in 1 file\n"},
    // A search text across a line break: its lines, then the new ones.
    {"ReplacementAcrossLines", "a\r\nb\r\nc\r\n", {"-n", "--diff", "-s", "a\nb", "-r", "x"}, {},
     "--- 'f.txt'\n+++ 'f.txt'\n@@ -1,3 +1,2 @@\n-[-a-]\n-[-b-]\n+{+x+}\n c\n"
     "'f.txt': 1 replacement\n" + kOneChange},
};
INSTANTIATE_TEST_SUITE_P(Rows, DiffShown, ::testing::ValuesIn(kShownCases), test_support::RowName());

TEST(DiffOfStandardInput, ShowsTheInputsChanges) {
  const Outcome run = RunCli(Invocation{{"-n", "--diff", "-s", "foo", "-r", "bar", "-"}, "a foo\r\n", kUtf8Locale});
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(run.out, "--- '-'\n+++ '-'\n@@ -1 +1 @@\n-a [-foo-]\n+a {+bar+}\n'-': 1 replacement\n" + kOneChange);
}

struct UsageCase {
  const char* name;
  std::vector<std::string> args;
  std::string says;
};

class DiffUsage : public ::testing::TestWithParam<UsageCase> {};

TEST_P(DiffUsage, IsRefused) {
  const UsageCase& c = GetParam();
  const TempDir folder;
  folder.Write("f.txt", "foo\r\n");
  const Outcome run = RunCli(Invocation{c.args, "foo", kUtf8Locale, folder.Path()});
  EXPECT_EQ(run.exit_code, 2);
  EXPECT_EQ(run.out, "");
  EXPECT_TRUE(Holds(run.err, c.says)) << run.err;
  EXPECT_EQ(folder.Read("f.txt"), "foo\r\n");
}

const UsageCase kUsageCases[] = {
    {"StandardInputWithoutDryRun", {"--diff", "-s", "foo", "-r", "bar", "-"}, "the output is the text"},
    {"UnknownColour", {"-n", "--diff", "--color=blue", "-s", "foo", "-r", "bar", "f.txt"},
     "--color takes auto, always or never, not 'blue'"},
};
INSTANTIATE_TEST_SUITE_P(Rows, DiffUsage, ::testing::ValuesIn(kUsageCases), test_support::RowName());

// A line of megabytes shows around its replacement, with what is left out
// counted; the bytes shown stay a few hundred.
TEST(DiffOfLongLine, ShowsTheLineAroundItsMarks) {
  const TempDir folder;
  const std::string before(3 * kPiece, 'a');
  const std::string after(2 * kPiece, 'b');
  folder.Write("f.txt", before + "foo" + after + "\r\n");
  const Outcome run = RunCli(Invocation{{"-n", "--diff", "-s", "foo", "-r", "bar", "f.txt"}, "", kUtf8Locale, folder.Path()});
  EXPECT_EQ(run.exit_code, 0) << run.err;
  const std::vector<std::string> lines = Lines(run.out);
  ASSERT_GE(lines.size(), 5u);
  const std::string kept_before = std::to_string(before.size() - 2 * 160);
  const std::string kept_after = std::to_string(after.size() - 2 * 160);
  EXPECT_EQ(lines[3], "-" + std::string(160, 'a') + "[... " + kept_before + " bytes not shown ...]" +
                          std::string(160, 'a') + "[-foo-]" + std::string(160, 'b') + "[... " +
                          kept_after + " bytes not shown ...]" + std::string(160, 'b'));
  EXPECT_EQ(lines[4].substr(0, 1), "+");
  EXPECT_TRUE(Holds(lines[4], "{+bar+}"));
}

// Every line changed: the hunks are cut at a bound, each with its header,
// and together hold every line once, numbered on.
TEST(DiffOfManyChangedLines, CutsItsHunks) {
  const TempDir folder;
  std::string text;
  for (int i = 1; i <= 1000; ++i) text += "foo " + std::to_string(i) + "\r\n";
  folder.Write("f.txt", text);
  const Outcome run = RunCli(Invocation{{"-n", "--diff", "-s", "foo", "-r", "bar", "f.txt"}, "", kUtf8Locale, folder.Path()});
  EXPECT_EQ(run.exit_code, 0) << run.err;
  int headers = 0;
  int next_old = 1;
  for (const std::string& line : Lines(run.out)) {
    if (line.starts_with("@@")) ++headers;
    if (line.starts_with("-[-foo-] ")) {
      EXPECT_EQ(line, "-[-foo-] " + std::to_string(next_old));
      ++next_old;
    }
  }
  EXPECT_EQ(next_old, 1001);
  EXPECT_GT(headers, 1);
}

}  // namespace
}  // namespace okikae::cli
