// Line breaks in -s and -r texts: every one typed (LF, CR LF, lone CR) is
// made CR LF, as every line break of a loaded file is and as the window makes
// those typed into its boxes; -S and -R files stay bytes.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "cli/tests/run_cli.h"
#include "testsupport/named_rows.h"
#include "testsupport/temp_folder.h"

namespace okikae::cli {
namespace {

using test_support::PrintTo;
using test_support::TempDir;

struct TypedBreakCase {
  const char* name;
  std::vector<std::pair<std::string, std::string>> patterns;  // pattern files beside the file
  std::vector<std::string> args;                              // the file a.txt comes last
  std::string before;
  std::string after;
};

class TypedLineBreak : public ::testing::TestWithParam<TypedBreakCase> {};

TEST_P(TypedLineBreak, RewritesTheFileAsTheWindowWould) {
  const TypedBreakCase& c = GetParam();
  const TempDir folder;
  for (const auto& [name, bytes] : c.patterns) folder.Write(name, bytes);
  folder.Write("a.txt", c.before);
  std::vector<std::string> args = c.args;
  args.push_back("a.txt");

  const Outcome outcome = RunCli(Invocation{args, "", "C", folder.Path()});

  EXPECT_EQ(outcome.exit_code, 0);
  EXPECT_EQ(outcome.err, "");
  EXPECT_EQ(folder.Read("a.txt"), c.after);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, TypedLineBreak,
    ::testing::Values(
        TypedBreakCase{"TypedLineFeedsFindAndWriteCrLf", {}, {"-s", "a\nb", "-r", "x\ny"}, "a\nb\n",
                       "x\r\ny\r\n"},
        TypedBreakCase{"TypedLoneCarriageReturn", {}, {"-s", "a\rb", "-r", "x\ry"}, "a\rb\r\n",
                       "x\r\ny\r\n"},
        TypedBreakCase{"TypedCrLfStaysCrLf", {}, {"-s", "a\r\nb", "-r", "x\r\ny"}, "a\nb",
                       "x\r\ny"},
        TypedBreakCase{"ReplacementAloneGetsCrLf", {}, {"-s", "b", "-r", "x\ny"}, "a\r\nb\r\n",
                       "a\r\nx\r\ny\r\n"},
        TypedBreakCase{"UnderAChosenCodePage", {}, {"--code-page", "932", "-s", "a\nb", "-r", "x\ny"},
                       "a\nb\n", "x\r\ny\r\n"},
        // A pattern file is taken byte for byte: its LF finds no CR LF of the
        // file, and a replacement file's LF is written as it is.
        TypedBreakCase{"PatternFileLineFeedStaysBytes", {{"s.pat", "a\nb"}}, {"-S", "s.pat", "-r", "x"},
                       "a\nb\n", "a\r\nb\r\n"},
        TypedBreakCase{"ReplacementFileLineFeedStaysBytes", {{"r.pat", "x\ny"}}, {"-s", "b", "-R", "r.pat"},
                       "a\nb\n", "a\r\nx\ny\r\n"}),
    test_support::RowName());

// Standard input to standard output takes the typed texts the same way.
TEST(TypedLineBreakFilter, FindsAndWritesCrLf) {
  const Outcome outcome = RunCli(Invocation{{"-s", "a\nb", "-r", "x\ny", "-"}, "a\nb\n"});
  EXPECT_EQ(outcome.exit_code, 0);
  EXPECT_EQ(outcome.err, "");
  EXPECT_EQ(outcome.out, "x\r\ny\r\n");
}

}  // namespace
}  // namespace okikae::cli
