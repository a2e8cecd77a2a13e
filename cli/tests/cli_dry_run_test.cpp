// okikae-cli -n tells what a run would change and writes nothing; --stats
// tells the same totals after the real run on the same files.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include <filesystem>

#include "cli/tests/run_cli.h"
#include "testsupport/named_rows.h"
#include "testsupport/temp_folder.h"

namespace okikae::cli {
namespace {

using test_support::TempDir;

using Files = std::vector<std::pair<std::string, std::string>>;

// One set of files and arguments with what both runs must give. The files are listed in the order
// they are passed, which is also the order of the lines in dry_out.
struct DryRunCase {
  const char* name;
  Files before;
  std::vector<std::string> args;  // before the paths
  std::string dry_out;            // what -n prints
  std::string stats_out;          // what --stats prints after the real run
  Files after;                    // the files after the real run
};

class DryRun : public ::testing::TestWithParam<DryRunCase> {};

// Puts the option in front of the case's arguments and the file names behind them. The names stay
// relative, so the messages show 'a.txt' and not the temporary folder's path.
std::vector<std::string> With(std::vector<std::string> args, const char* option, const Files& files) {
  args.insert(args.begin(), option);
  for (const auto& [name, bytes] : files) args.push_back(name);
  return args;
}

// Both runs work in one folder, the dry run first: the real run rewrites the files, and a dry run
// after it would find nothing left to count. That the files still hold their first bytes in
// between is checked before the real run starts.
TEST_P(DryRun, CountsWhatTheRealRunThenDoes) {
  const DryRunCase& c = GetParam();
  const TempDir folder;
  for (const auto& [name, bytes] : c.before) folder.Write(name, bytes);

  std::vector<std::string> dry_args = With(c.args, "-n", c.before);
  dry_args.insert(dry_args.begin(), "-b");  // a dry run makes no backup even when asked to
  const Outcome dry = RunCli(Invocation{dry_args, "", "C", folder.Path()});
  EXPECT_EQ(dry.exit_code, 0);
  EXPECT_EQ(dry.err, "");
  EXPECT_EQ(dry.out, c.dry_out);
  for (const auto& [name, bytes] : c.before) {
    EXPECT_EQ(folder.Read(name), bytes) << name << " written by a dry run";
    // The contents alone would not show a backup, so the name -b would give it is looked for as
    // well.
    EXPECT_FALSE(std::filesystem::exists(folder / (name + ".bak"))) << name;
  }

  // No -b here, and --stats prints the total only: the lines for single files belong to the dry
  // run.
  const Outcome real = RunCli(Invocation{With(c.args, "--stats", c.before), "", "C", folder.Path()});
  EXPECT_EQ(real.exit_code, 0);
  EXPECT_EQ(real.err, "");
  EXPECT_EQ(real.out, c.stats_out);
  for (const auto& [name, bytes] : c.after) EXPECT_EQ(folder.Read(name), bytes) << name;

  // The dry run's total is the real run's, told in the conditional.
  std::string total = c.dry_out.substr(c.dry_out.rfind('\n', c.dry_out.size() - 2) + 1);
  // The search for the last line starts before the closing newline. When the total is the only
  // line, rfind gives npos, and adding 1 wraps to 0, so the whole output is taken. Each phrase
  // must occur in the total, since replace throws when find gives npos. "3 of 4 files would
  // change" becomes "3 of 4 files changed".
  for (const auto& [would, did] : {std::pair<std::string, std::string>{"would change", "changed"},
                                   {"would be made", "made"}})
    total.replace(total.find(would), would.size(), did);
  EXPECT_EQ(total, real.out);
}

// In MixedFiles the replacements are 2 + 0 + 1 + 0 = 3. b.txt already has CR LF and no match, so 3
// of 4 files change; d.txt changes by its line break alone, and with a.txt makes 2 files with new
// line breaks. In the Shift JIS case the bytes 83 41 are one character whose second byte equals
// "A", so only the two bytes after it count as matches.
INSTANTIATE_TEST_SUITE_P(
    Cases, DryRun,
    ::testing::Values(
        DryRunCase{"MixedFiles",
                   {{"a.txt", "foo\nfoo"}, {"b.txt", "bar\r\n"}, {"c.txt", "xfoo"}, {"d.txt", "x\n"}},
                   {"-s", "foo", "-r", "bar"},
                   "'a.txt': 2 replacements, line breaks would be made CR LF\n"
                   "'c.txt': 1 replacement\n"
                   "'d.txt': 0 replacements, line breaks would be made CR LF\n"
                   "3 of 4 files would change: 3 replacements, line breaks would be made CR LF in 2 files\n",
                   "3 of 4 files changed: 3 replacements, line breaks made CR LF in 2 files\n",
                   {{"a.txt", "bar\r\nbar"}, {"b.txt", "bar\r\n"}, {"c.txt", "xbar"}, {"d.txt", "x\r\n"}}},
        DryRunCase{"NothingChanges",
                   {{"a.txt", "abc\r\n"}},
                   {"-s", "zzz", "-r", "y"},
                   "0 of 1 file would change: 0 replacements, line breaks would be made CR LF in 0 files\n",
                   "0 of 1 file changed: 0 replacements, line breaks made CR LF in 0 files\n",
                   {{"a.txt", "abc\r\n"}}},
        DryRunCase{"ReplacedByItselfIsNoChange",
                   {{"a.txt", "aXa"}},
                   {"-s", "a", "-r", "a"},
                   "0 of 1 file would change: 2 replacements, line breaks would be made CR LF in 0 files\n",
                   "0 of 1 file changed: 2 replacements, line breaks made CR LF in 0 files\n",
                   {{"a.txt", "aXa"}}},
        DryRunCase{"OddPathQuoted",
                   {{"a\rb", "foo"}},
                   {"-s", "foo", "-r", "X"},
                   "'a'$'\\r''b': 1 replacement\n"
                   "1 of 1 file would change: 1 replacement, line breaks would be made CR LF in 0 files\n",
                   "1 of 1 file changed: 1 replacement, line breaks made CR LF in 0 files\n",
                   {{"a\rb", "X"}}},
        DryRunCase{"ShiftJisCountsOnlyWholeCharacters",
                   {{"a.txt", "\x83\x41\x41\x41"}},
                   {"--encoding", "sjis", "-s", "A", "-r", "B"},
                   "'a.txt': 2 replacements\n"
                   "1 of 1 file would change: 2 replacements, line breaks would be made CR LF in 0 files\n",
                   "1 of 1 file changed: 2 replacements, line breaks made CR LF in 0 files\n",
                   {{"a.txt", "\x83\x41\x42\x42"}}}),
    test_support::RowName());

// A dry run that meets a failure stops there like a run, after telling what
// it found before.
TEST(DryRunFailure, StopsAtTheFirstFailureLikeARun) {
  const TempDir folder;
  // Only a.txt is created; gone.txt comes second, so one file is already counted when the run
  // fails.
  folder.Write("a.txt", "foo");
  const Outcome outcome =
      RunCli(Invocation{{"-n", "-s", "foo", "-r", "bar", "a.txt", "gone.txt"}, "", "C", folder.Path()});
  EXPECT_EQ(outcome.exit_code, 1);
  // The line for a.txt is out because it is printed as soon as that file is done. No total
  // follows, as the run did not reach its end.
  EXPECT_EQ(outcome.out, "'a.txt': 1 replacement\n");
  EXPECT_EQ(outcome.err, "okikae-cli: cannot open file 'gone.txt': No such file or directory\n");
  EXPECT_EQ(folder.Read("a.txt"), "foo");
}

}  // namespace
}  // namespace okikae::cli
