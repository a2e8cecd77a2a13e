// okikae-cli --diff without -n shows what the run did: each file's diff,
// the same as -n --diff shows, printed once the file is put in place, in
// list order; a file whose save fails shows none, and a run that goes all
// or nothing says at its end that the files shown were put back.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "cli/tests/run_cli.h"
#include "cli/tests/test_texts.h"
#include "testsupport/named_rows.h"
#include "testsupport/state_home.h"
#include "testsupport/temp_folder.h"

#ifndef OKIKAE_FAULT_SHIM
#error "OKIKAE_FAULT_SHIM must name the built fault shim"
#endif

namespace okikae::cli {
namespace {

using test_support::TempDir;
using Env = std::vector<std::pair<std::string, std::string>>;
using Files = std::vector<std::pair<std::string, std::string>>;  // name, content

constexpr std::size_t kPiece = std::size_t{1} << 20;  // what a run reads at once
const char* const kUtf8Locale = "C.UTF-8";

// What -n --diff prints of the same files, but its summary lines, in the
// words of a run that did it.
std::string AsDone(const std::string& dry_run_out) {
  const std::string would = "line breaks would be made CR LF: ";
  std::string done;
  for (const std::string& line : Lines(dry_run_out)) {
    if (line.starts_with("'") || Holds(line, " would change: ")) continue;
    done += (line.starts_with(would) ? "line breaks made CR LF: " + line.substr(would.size()) : line) + "\n";
  }
  return done;
}

// `text` with every "foo" made "bar" and every line break CR LF.
std::string Replaced(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text.compare(i, 3, "foo") == 0) {
      out += "bar";
      i += 2;
    } else if (text[i] == '\r' || text[i] == '\n') {
      out += "\r\n";
      if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      out += text[i];
    }
  }
  return out;
}

// Lines of 60 bytes over three pieces, each with a "foo" somewhere along
// it, one across each cut: a diff of megabytes.
std::string EveryLineChanged() {
  std::string text;
  for (int i = 0; text.size() < 3 * kPiece; ++i) {
    std::string line = std::to_string(i) + std::string(50, 'x');
    line.insert(static_cast<std::size_t>(i) % 50, "foo");
    text += line + "\r\n";
  }
  text.insert(kPiece - 1, "foo\r\n");
  text.insert(2 * kPiece - 2, "foo\n");
  return text;
}

struct RunCase {
  const char* name;
  Files files;
  std::vector<std::string> links;  // a second name of the first file each
};
using test_support::PrintTo;

class DiffOfARealRun : public ::testing::TestWithParam<RunCase> {};

TEST_P(DiffOfARealRun, IsTheDryRunsDiffAndTheFilesAreRewritten) {
  const RunCase& c = GetParam();
  const test_support::StateHome state;
  const TempDir folder;
  std::vector<std::string> args{"--diff", "--color=never", "-s", "foo", "-r", "bar"};
  for (const auto& [name, content] : c.files) {
    folder.Write(name, content);
    args.push_back(name);
  }
  for (const std::string& link : c.links) {
    ASSERT_EQ(::link((folder / c.files.front().first).c_str(), (folder / link).c_str()), 0);
  }
  std::vector<std::string> dry_args = args;
  dry_args.insert(dry_args.begin(), "-n");
  const Outcome dry = RunCli(Invocation{dry_args, "", kUtf8Locale, folder.Path()});
  ASSERT_EQ(dry.exit_code, 0) << dry.err;
  ASSERT_TRUE(Holds(dry.out, "@@ -")) << dry.out;

  const Outcome run = RunCli(Invocation{args, "", kUtf8Locale, folder.Path()});
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.out, AsDone(dry.out));
  for (const auto& [name, content] : c.files) EXPECT_EQ(folder.Read(name), Replaced(content)) << name;
  for (const std::string& link : c.links) EXPECT_EQ(folder.Read(link), Replaced(c.files.front().second));
}

const RunCase kRunCases[] = {
    {"ThreeFilesInListOrder",
     {{"c.txt", "one foo\r\ntwo\r\n"}, {"a.txt", "x\nfoo\ny\n"}, {"b.txt", "foo foo\rlast"}},
     {}},
    {"OnlyLineBreaksAndNoChange",
     {{"a.txt", "foo\r\n"}, {"b.txt", "a\nb\n"}, {"c.txt", "same\r\n"}, {"d.txt", "foo\r\n"}},
     {}},
    // Saved in place: the file keeps its inode, which both names show.
    {"HardLinkedFileSavedInPlace", {{"a.txt", "a\r\nfoo\r\nb\r\n"}, {"b.txt", "foo\r\n"}}, {"a2.txt"}},
    {"LargeFileAcrossPieces", {{"a.txt", "foo\r\n"}, {"large.txt", EveryLineChanged()}}, {}},
};
INSTANTIATE_TEST_SUITE_P(Rows, DiffOfARealRun, ::testing::ValuesIn(kRunCases), test_support::RowName());

// The second of three files fails: the first is rewritten and its diff
// printed, the second's is not, whether it fails before its diff is made
// or once it is, and the third is never reached.
struct FailureCase {
  const char* name;
  bool second_exists;
  Env env;
  std::string says;
};

class DiffOfAFailedRun : public ::testing::TestWithParam<FailureCase> {};

// Two hunks: the first is complete before the file's end is read.
const std::string kSecondFile = "foo b\r\n" + Repeated("line\r\n", 8) + "foo b\r\n";
const std::string kFirstFilesDiff =
    "--- 'a.txt'\n+++ 'a.txt'\n@@ -1 +1 @@\n-[-foo-] a\n+{+bar+} a\n";

TEST_P(DiffOfAFailedRun, PrintsTheDiffsOfTheFilesPutInPlaceOnly) {
  const FailureCase& c = GetParam();
  const test_support::StateHome state;
  const TempDir folder;
  folder.Write("a.txt", "foo a\r\n");
  if (c.second_exists) folder.Write("b.txt", kSecondFile);
  folder.Write("c.txt", "foo c\r\n");
  const Outcome run = RunCli(Invocation{{"--diff", "-s", "foo", "-r", "bar", "a.txt", "b.txt", "c.txt"},
                                        "", kUtf8Locale, folder.Path(), WithFaultShim(c.env)});
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(run.out, kFirstFilesDiff);
  EXPECT_TRUE(Holds(run.err, c.says)) << run.err;
  EXPECT_EQ(folder.Read("a.txt"), "bar a\r\n");
  if (c.second_exists) EXPECT_EQ(folder.Read("b.txt"), kSecondFile);
  EXPECT_EQ(folder.Read("c.txt"), "foo c\r\n");
}

// The second file's new content cannot take its place, its diff made.
const Env kSecondSwapFails{{"OKIKAE_SHIM_THREAD", "main"},
                           {"OKIKAE_SHIM_ONLY", "renameat2"},
                           {"OKIKAE_SHIM_AT", "2"},
                           {"OKIKAE_SHIM_ERRNO", std::to_string(ENOSPC)}};

const FailureCase kFailureCases[] = {
    {"SecondIsMissing", false, {}, "cannot open file 'b.txt'"},
    {"SecondSwapFails", true, kSecondSwapFails, "No space left on device"},
};
INSTANTIATE_TEST_SUITE_P(Rows, DiffOfAFailedRun, ::testing::ValuesIn(kFailureCases),
                         test_support::RowName());

// The diffs printed are of files the run then put back: its last line says so.
TEST(DiffOfARunRolledBack, EndsSayingThePrintedFilesWerePutBack) {
  const test_support::StateHome state;
  const TempDir folder;
  const Files files{{"a.txt", "foo a\r\n"}, {"b.txt", kSecondFile}, {"c.txt", "foo c\r\n"}};
  for (const auto& [name, content] : files) folder.Write(name, content);
  const Outcome run = RunCli(Invocation{
      {"--diff", "--all-or-nothing", "-s", "foo", "-r", "bar", "a.txt", "b.txt", "c.txt"},
      "", kUtf8Locale, folder.Path(), WithFaultShim(kSecondSwapFails)});
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(run.out, kFirstFilesDiff);
  ASSERT_FALSE(Lines(run.err).empty()) << run.err;
  EXPECT_EQ(Lines(run.err).back(), "okikae-cli: every file this run had rewritten was put back (1)");
  for (const auto& [name, content] : files) EXPECT_EQ(folder.Read(name), content) << name;
}

}  // namespace
}  // namespace okikae::cli
