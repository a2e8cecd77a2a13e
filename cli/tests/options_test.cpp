/*
 * Runs ParseArguments on vectors of strings, which start after the program's name, and compares
 * the Options or the UsageError that comes of it with what a table row expects. Accepted commands
 * are ParseCase rows, chained up from the defaults to the expected result. The -j values have a
 * smaller table of their own, since ParseCase does not compare jobs. Refused commands are rows of
 * arguments and the whole complaint. Every row is parsed on its own, so rows share nothing and may
 * stand in any order. The last test looks for parts of the usage text.
 */
#include "cli/options.h"
#include "testsupport/named_rows.h"

#include <gtest/gtest.h>

namespace okikae::cli {
namespace {

using test_support::PrintTo;

using Kind = PatternSource::Kind;

// A command line and the options it must give; built by chaining, starting
// from the defaults.
struct ParseCase {
  std::string name;
  std::vector<std::string> args;
  // Rows for Help and Version change this through Gives; for them the test compares the action and
  // nothing else.
  Options::Action action = Options::Action::Run;
  bool backup = false;
  // Stays at PatternSource's own defaults unless the row calls Search.
  PatternSource search;
  PatternSource replacement;
  std::vector<std::string> paths;
  // Unset means that no --files-from was given. An empty string means that it came with an empty
  // value, as in "--files-from=", and the two do not compare equal.
  std::optional<std::string> files_from;
  bool null_separated = false;
  // True in the rows whose path is a lone "-", before or after "--". The "-" is expected in paths
  // as well, while "./-" leaves this false.
  bool filter = false;

  ParseCase(std::string case_name, std::vector<std::string> arguments)
      : name(std::move(case_name)), args(std::move(arguments)) {}
  // Like the setters below, this changes a copy and returns it, so a chain can start from a
  // temporary. The order of the calls does not matter, and if one setter is called twice the later
  // call wins.
  ParseCase Gives(Options::Action a) const { ParseCase c = *this; c.action = a; return c; }
  ParseCase Backup() const { ParseCase c = *this; c.backup = true; return c; }
  ParseCase Search(Kind k, std::string v) const { ParseCase c = *this; c.search = Pattern(k, std::move(v)); return c; }
  ParseCase Replacement(Kind k, std::string v) const {
    ParseCase c = *this;
    c.replacement = Pattern(k, std::move(v));
    return c;
  }
  ParseCase Paths(std::vector<std::string> p) const { ParseCase c = *this; c.paths = std::move(p); return c; }
  ParseCase List(std::string l) const { ParseCase c = *this; c.files_from = std::move(l); return c; }
  ParseCase NullSeparated() const { ParseCase c = *this; c.null_separated = true; return c; }
  ParseCase Filter() const { ParseCase c = *this; c.filter = true; return c; }

 private:
  // Starts from a default PatternSource and sets the two fields the test compares, so whatever
  // else it has keeps its default.
  static PatternSource Pattern(Kind kind, std::string value) {
    PatternSource pattern;
    pattern.kind = kind;
    pattern.value = std::move(value);
    return pattern;
  }
};


class ParseArgumentsTest : public ::testing::TestWithParam<ParseCase> {};

// Compares field by field, so a failure names the option that differs. A new field in Options is
// checked only once it is added both to ParseCase and to this list.
TEST_P(ParseArgumentsTest, ReadsTheCommand) {
  const ParseCase& c = GetParam();
  const Options o = ParseArguments(c.args);
  EXPECT_EQ(o.action, c.action);
  // Help and Version rows set no other expectations: "-s a --help" must give Help, whatever became
  // of the search text.
  if (o.action != Options::Action::Run) return;
  EXPECT_EQ(o.backup, c.backup);
  EXPECT_EQ(o.search.kind, c.search.kind);
  EXPECT_EQ(o.search.value, c.search.value);
  EXPECT_EQ(o.replacement.kind, c.replacement.kind);
  EXPECT_EQ(o.replacement.value, c.replacement.value);
  EXPECT_EQ(o.paths, c.paths);
  EXPECT_EQ(o.files_from, c.files_from);
  EXPECT_EQ(o.null_separated, c.null_separated);
  EXPECT_EQ(o.filter, c.filter);
}

// An option that takes a value takes the next argument whatever it looks like: in "-s -r -r --"
// the search text is "-r" and the replacement "--". In a bundle, the first letter that takes a
// value gets the rest: "-bsfoo" is -b and then -s with "foo". Long names may be cut short, as
// "--nu" for --null and "--fi" for --files-from. Paths and options may mix until "--", after which
// everything is a path. Bytes that are no UTF-8 must come through unchanged. In the last row
// --version wins although the unknown -x follows it.
INSTANTIATE_TEST_SUITE_P(
    Commands, ParseArgumentsTest,
    ::testing::Values(
        ParseCase("Plain", {"-s", "foo", "-r", "bar", "a", "b"})
            .Search(Kind::Text, "foo").Replacement(Kind::Text, "bar").Paths({"a", "b"}),
        ParseCase("EmptyTexts", {"-s", "", "-r", "", "a"})
            .Search(Kind::Text, "").Replacement(Kind::Text, "").Paths({"a"}),
        ParseCase("ValueThatLooksLikeAnOption", {"-s", "-r", "-r", "--", "a"})
            .Search(Kind::Text, "-r").Replacement(Kind::Text, "--").Paths({"a"}),
        ParseCase("PatternFiles", {"-S", "s.pat", "-Rr.pat", "a"})
            .Search(Kind::File, "s.pat").Replacement(Kind::File, "r.pat").Paths({"a"}),
        ParseCase("BundledFlagsAndValue", {"-bsfoo", "-r", "x", "a"})
            .Backup().Search(Kind::Text, "foo").Replacement(Kind::Text, "x").Paths({"a"}),
        ParseCase("DoubleDashEndsOptions", {"-s", "a", "-r", "b", "--", "-b", "--help", "--"})
            .Search(Kind::Text, "a").Replacement(Kind::Text, "b").Paths({"-b", "--help", "--"}),
        ParseCase("LoneDashIsTheFilter", {"-", "-s", "a", "-r", "b"})
            .Search(Kind::Text, "a").Replacement(Kind::Text, "b").Paths({"-"}).Filter(),
        ParseCase("LoneDashAfterDoubleDashIsTheFilter", {"-ns", "a", "-r", "b", "--", "-"})
            .Search(Kind::Text, "a").Replacement(Kind::Text, "b").Paths({"-"}).Filter(),
        ParseCase("DashPathIsAFile", {"-s", "a", "-r", "b", "./-"})
            .Search(Kind::Text, "a").Replacement(Kind::Text, "b").Paths({"./-"}),
        ParseCase("FilesFromWithNull", {"--backup", "-0", "-s", "a", "-r", "b", "--files-from", "-"})
            .Backup().Search(Kind::Text, "a").Replacement(Kind::Text, "b").List("-").NullSeparated(),
        ParseCase("LongOptionsWithEqualsAndPrefix", {"--nu", "--files=list", "-s", "a", "-r", "b"})
            .Search(Kind::Text, "a").Replacement(Kind::Text, "b").List("list").NullSeparated(),
        ParseCase("OptionsAfterPaths", {"a", "-s", "x", "b", "-ry", "--backup"})
            .Backup().Search(Kind::Text, "x").Replacement(Kind::Text, "y").Paths({"a", "b"}),
        ParseCase("PathsAroundDoubleDash", {"p", "-sa", "-rb", "--", "-s", "-x", "--files-from=l"})
            .Search(Kind::Text, "a").Replacement(Kind::Text, "b").Paths({"p", "-s", "-x", "--files-from=l"}),
        ParseCase("PathsThatAreNoUtf8", {"-s\x83\x41", "-r", "\xe9", "\xff\xfe.txt", "b\x80"})
            .Search(Kind::Text, "\x83\x41").Replacement(Kind::Text, "\xe9").Paths({"\xff\xfe.txt", "b\x80"}),
        ParseCase("AbbreviatedLongOptions", {"--b", "--fi", "l", "--nu", "-s", "a", "-r", "b"})
            .Backup().Search(Kind::Text, "a").Replacement(Kind::Text, "b").List("l").NullSeparated(),
        ParseCase("ListWithEqualsAndEmptyValue", {"--files-from=", "-s", "a", "-r", "b"})
            .Search(Kind::Text, "a").Replacement(Kind::Text, "b").List(""),
        ParseCase("HelpWinsOverAnIncompleteCommand", {"-s", "a", "--help"}).Gives(Options::Action::Help),
        ParseCase("Version", {"--version", "-x"}).Gives(Options::Action::Version)),
    test_support::RowName());

// A row holds just the -j part of a command; the test adds the rest, so that the command is
// complete.
struct JobsCase {
  const char* name;
  std::vector<std::string> args;
  std::size_t jobs;
};

class JobsOption : public ::testing::TestWithParam<JobsCase> {};

// -j is how many threads make files ready; unset, 0 leaves it to the cores.
TEST_P(JobsOption, GivesTheCountOfThreads) {
  // A copy, because the parameter is const and the test has to append to it.
  std::vector<std::string> args = GetParam().args;
  // Without a search text, a replacement and a path the command would be refused before its jobs
  // could be compared. The row {"-j", "4"} becomes "-j 4 -s a -r b p".
  for (const char* a : {"-s", "a", "-r", "b", "p"}) args.emplace_back(a);
  EXPECT_EQ(ParseArguments(args).jobs, GetParam().jobs);
}

// The count may be the next argument, joined to the letter, or given after "--jobs=". In "-nj 3"
// the letter j ends the bundle, so its value is the next argument, 3. The lambda makes the row's
// name part of the test's name, so names must be unique and hold only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(
    Jobs, JobsOption,
    ::testing::Values(JobsCase{"Unset", {}, 0}, JobsCase{"Letter", {"-j", "4"}, 4},
                      JobsCase{"LetterJoined", {"-j15"}, 15}, JobsCase{"Long", {"--jobs=1"}, 1},
                      JobsCase{"BundledAfterAFlag", {"-nj", "3"}, 3}),
    [](const auto& info) { return std::string(info.param.name); });

// An undo makes its files ready on threads as a run does.
TEST(JobsOption, IsTakenByAnUndo) {
  // No search text, replacement or path is added here: --undo is complete without them, and the
  // refusal table has a row saying that it takes none.
  const Options options = ParseArguments({"--undo", "-j", "3"});
  EXPECT_EQ(options.action, Options::Action::Undo);
  EXPECT_EQ(options.jobs, 3u);
}

// The complaint is the whole message, not a part of it, so a change of wording in the parser needs
// the same change in the row.
struct RefusalCase {
  std::string name;
  std::vector<std::string> args;
  std::string complaint;
};


class ParseRefusalTest : public ::testing::TestWithParam<RefusalCase> {};

// Only UsageError is caught. An exception of another type leaves the test body, and GoogleTest
// counts the row as failed.
TEST_P(ParseRefusalTest, ThrowsUsageErrorSayingWhy) {
  try {
    ParseArguments(GetParam().args);
    // Reached only if the command was accepted; without this line such a row would pass with
    // nothing compared.
    FAIL() << "accepted";
  } catch (const UsageError& error) {
    EXPECT_EQ(std::string(error.what()), GetParam().complaint);
  }
}

// Some rows also fix which complaint comes first: an empty command lacks three things, and the
// search text is the one named. With "--files-from - -" the first dash is the list and the second
// a path, so the complaint is about the two sources of paths, not about standard input. Shortened
// long options are reported by their full name, "--st=1" as --stats. Control bytes are shown as
// shell escapes, ESC as \033. Arguments that hold a NUL are built with an explicit length, as
// std::string("a\0b", 3), since the constructor would otherwise stop at the NUL.
INSTANTIATE_TEST_SUITE_P(
    Refusals, ParseRefusalTest,
    ::testing::Values(
        RefusalCase{"Nothing", {}, "no search text given (-s TEXT or -S FILE)"},
        RefusalCase{"NoReplacement", {"-s", "a", "p"}, "no replacement text given (-r TEXT or -R FILE)"},
        RefusalCase{"NoPath", {"-s", "a", "-r", "b"}, "no file given"},
        RefusalCase{"SearchTwice", {"-s", "a", "-s", "b"}, "search text given more than once"},
        RefusalCase{"ReplacementTwice", {"-R", "a", "-r", "b"}, "replacement text given more than once"},
        RefusalCase{"MissingValue", {"-r", "b", "p", "-s"}, "option requires an argument -- 's'"},
        RefusalCase{"MissingValueAfterFlags", {"-r", "b", "p", "-bns"}, "option requires an argument -- 's'"},
        RefusalCase{"UnknownLetter", {"-bx"}, "invalid option -- 'x'"},
        RefusalCase{"NoThreads", {"-j", "0", "-s", "a", "-r", "b", "p"},
                    "-j takes a number of threads from 1 on, not '0'"},
        RefusalCase{"ThreadsThatAreNoNumber", {"--jobs=all", "-s", "a", "-r", "b", "p"},
                    "-j takes a number of threads from 1 on, not 'all'"},
        RefusalCase{"NegativeThreads", {"-j-2", "-s", "a", "-r", "b", "p"},
                    "-j takes a number of threads from 1 on, not '-2'"},
        RefusalCase{"ThreadsForListingRuns", {"--list-runs", "-j", "2"},
                    "--undo, --list-runs and --forget take no texts, files or run options "
                    "(but -n and -j with --undo)"},
        RefusalCase{"UnknownLetterAfterAPath", {"p", "-s", "a", "-r", "b", "-q"}, "invalid option -- 'q'"},
        RefusalCase{"UnknownLongWithValue", {"--nope=x"}, "unrecognized option '--nope'"},
        RefusalCase{"PrefixOfAFlagWithValue", {"--st=1"}, "option '--stats' doesn't allow an argument"},
        RefusalCase{"PrefixWithoutValue", {"--files"}, "option '--files-from' requires an argument"},
        RefusalCase{"NameLongerThanAnyOption", {"--helpme"}, "unrecognized option '--helpme'"},
        RefusalCase{"UnknownLong", {"--nope"}, "unrecognized option '--nope'"},
        RefusalCase{"EmptyLongName", {"--=x"}, "unrecognized option '--'"},
        RefusalCase{"UnknownLetterIsEscape", {"-\x1b"}, "invalid option -- ''$'\\033'"},
        RefusalCase{"UnknownLongWithBellAndDelete", {"--x\a\x7f"}, "unrecognized option '--x'$'\\a\\177'"},
        RefusalCase{"FlagWithValue", {"--null=1"}, "option '--null' doesn't allow an argument"},
        RefusalCase{"ListWithoutValue", {"--files-from"}, "option '--files-from' requires an argument"},
        RefusalCase{"ListTwice", {"--files-from", "a", "--files-from", "b"}, "--files-from given more than once"},
        RefusalCase{"ListAndPaths", {"-s", "a", "-r", "b", "--files-from", "l", "p"},
                    "paths given both as operands and with --files-from"},
        RefusalCase{"NullWithoutList", {"-0", "-s", "a", "-r", "b", "p"},
                    "-0 (--null) applies only to --files-from"},
        RefusalCase{"DashAmongPaths", {"p", "-sa", "-rb", "--", "-s", "-"},
                    "'-' (standard input) cannot be given with other paths"},
        RefusalCase{"DashTwice", {"-sa", "-rb", "-", "-"},
                    "'-' (standard input) cannot be given with other paths"},
        RefusalCase{"DashWithList", {"-sa", "-rb", "--files-from", "-", "-"},
                    "paths given both as operands and with --files-from"},
        RefusalCase{"DashWithBackup", {"-bsa", "-rb", "-"},
                    "-b (--backup) does not apply to '-' (standard input): it has no file to back up"},
        RefusalCase{"DashWithNull", {"-0", "-sa", "-rb", "-"}, "-0 (--null) applies only to --files-from"},
        RefusalCase{"SearchTextWithNul", {"-s", std::string("a\0b", 3), "-r", "b", "p"},
                    "option -s: the value holds a NUL byte"},
        RefusalCase{"AttachedReplacementTextWithNul", {"-s", "a", std::string("-rb\0", 4), "p"},
                    "option -r: the value holds a NUL byte"},
        RefusalCase{"NulEndingAJoinedSearchText", {std::string("-s\0", 3), "-r", "b", "p"},
                    "option -s: the value holds a NUL byte"},
        RefusalCase{"FlagsCutByNul", {std::string("-b\0n", 4)}, "invalid option -- ''$'\\000'"},
        RefusalCase{"PatternFileNameWithNul", {"-S", std::string("\0", 1), "-r", "b", "p"},
                    "option -S: the value holds a NUL byte"}),
    test_support::RowName());

// Looks for fragments only, so the usage text can be reworded around them.
TEST(UsageTextTest, ShowsEveryFormAndPointsToHelp) {
  const std::string usage = UsageText();
  EXPECT_NE(usage.find("[--] PATH..."), std::string::npos);
  EXPECT_NE(usage.find("--files-from LIST [-0]"), std::string::npos);
  // The line break belongs to the match: it shows that this form ends with the lone dash and is
  // not the start of an option.
  EXPECT_NE(usage.find("(-r TEXT | -R FILE) -\n"), std::string::npos);
  EXPECT_NE(usage.find("--help"), std::string::npos);
}

}  // namespace
}  // namespace okikae::cli
