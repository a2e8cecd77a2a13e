// okikae-cli as a user runs it: real files in a scratch folder, the real
// binary, its exit status, its standard error and the files afterwards.
#include <unistd.h>

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "cli/tests/run_cli.h"
#include "testsupport/named_rows.h"
#include "testsupport/privileges.h"
#include "testsupport/small_file_system.h"
#include "testsupport/temp_folder.h"

namespace okikae::cli {
namespace {

using test_support::PrintTo;
using test_support::TempDir;

using Files = std::vector<std::pair<std::string, std::string>>;
// A file's content afterwards; nullopt: the file must not exist.
using Expected = std::vector<std::pair<std::string, std::optional<std::string>>>;

// Files before, a command line, and what must hold afterwards; a run that
// goes through unless Fails says otherwise. Built by chaining.
struct RunCase {
  // Kept to ASCII letters and digits and different in each row of an instance, since GoogleTest
  // takes only valid, unique names for parameterised tests.
  std::string name;
  // Names are relative to the scratch folder, in which the run also starts, so the command line
  // can use them as they stand. They may hold spaces, line breaks or a leading dash.
  Files before;
  // Without the program's own name. An argument reaches a program as a C string, so it can hold
  // \xff but no NUL byte; rows that need a NUL put it in a file or in the input.
  std::vector<std::string> args;
  std::string input;
  // Only the names listed here are looked at. A row that cares about a file that must not appear,
  // such as a.txt.bak after a run without -b, has to list it with nullopt.
  Expected after;
  int exit_code = 0;
  // Left empty by rows that succeed, so a successful run must also be silent: a warning alone
  // fails the row.
  std::string err;  // standard error, exactly
  // Under "C" the bytes of -s and -r are taken as they are; rows that depend on a character set
  // name their locale themselves.
  std::string locale = "C";

  // Takes what every row has to say; the remaining members keep their defaults until a chained
  // call replaces them.
  RunCase(std::string case_name, Files files, std::vector<std::string> arguments)
      : name(std::move(case_name)), before(std::move(files)), args(std::move(arguments)) {}
  // Like the other chained calls, this changes a copy and returns it, so it works on a temporary
  // and the result must be used. Input with NUL bytes needs a string of explicit length:
  // "a\nb.txt\0c.txt\0" is 7 + 1 + 5 + 1 = 14 bytes.
  RunCase Input(std::string bytes) const { RunCase c = *this; c.input = std::move(bytes); return c; }
  // The locale decides where characters begin when no code page is chosen. With A replaced by B,
  // the bytes 83 41 41 become 83 41 42 under ja_JP.SJIS, where 83 41 is one character, but 83 42
  // 42 under en_US.UTF-8, where each 41 is an A of its own.
  RunCase Locale(std::string l) const { RunCase c = *this; c.locale = std::move(l); return c; }
  // Also used with Fails, in either order, because the two set different members. Files are
  // handled in order up to the first failure: for a.txt, missing.txt, c.txt the first is rewritten
  // and the last keeps its content. With -b, c.txt still gets its backup, as backups are made in a
  // pass of their own.
  RunCase After(Expected files) const { RunCase c = *this; c.after = std::move(files); return c; }
  // Sets status and message together, since a failing run must give both. Status 1 goes with a
  // failure while working on files and a single line of message; status 2 goes with a refused
  // command line, whose message is followed by kUsage.
  RunCase Fails(int code, std::string message) const {
    RunCase c = *this;
    c.exit_code = code;
    c.err = std::move(message);
    return c;
  }
};


// Holds no state: the scratch folder belongs to the test body, so rows cannot see each other's
// files. Both the Runs and the TypedTexts rows go through it.
class CliRun : public ::testing::TestWithParam<RunCase> {};

// Lays out the row's files, runs the binary once in their folder, then compares status, both
// output streams and the listed files. The checks are EXPECTs, so one failing row shows the wrong
// status, the message and the state of the files together.
TEST_P(CliRun, LeavesFilesAndReportAsExpected) {
  const RunCase& c = GetParam();
  const TempDir folder;
  for (const auto& [name, bytes] : c.before) folder.Write(name, bytes);

  // Filled by position: arguments, standard input, locale, folder to run in. A new member of
  // Invocation placed among these four would shift the values here and in the other tests.
  const Outcome outcome = RunCli(Invocation{c.args, c.input, c.locale, folder.Path()});

  EXPECT_EQ(outcome.exit_code, c.exit_code);
  // The whole text is compared, so a change to the wording of a message has to be made in these
  // rows as well.
  EXPECT_EQ(outcome.err, c.err);
  // Holds for failing rows too: complaints and the usage text belong on standard error.
  EXPECT_EQ(outcome.out, "");
  for (const auto& [name, bytes] : c.after) {
    // Existence is settled first, so that a missing file and a file that should be missing are
    // each reported as such and not as a difference in content.
    const bool exists = test_support::Exists(folder / name);
    EXPECT_EQ(exists, bytes.has_value()) << name;
    // Both conditions are needed: a missing file has nothing to read, and dereferencing an empty
    // optional is undefined. When the two disagree, the check above has already failed the row.
    if (exists && bytes) {
      EXPECT_EQ(folder.Read(name), *bytes) << name;
    }
  }
}

// Shared by the rows where a listed file, a pattern file or a list is missing; they must all use
// the name missing.txt. The reason after the colon is the system's text for ENOENT.
const std::string kMissingMessage =
    "okikae-cli: cannot open file 'missing.txt': No such file or directory\n";

// Rows of TypedTexts that end with status 2 append this to their complaint and compare the result
// exactly, so it must follow the program's usage text to the byte. The CliUsage and CliNulPattern
// tests look only for its beginning.
const std::string kUsage =
    "Usage: okikae-cli [OPTION]... (-s TEXT | -S FILE) (-r TEXT | -R FILE) [--] PATH...\n"
    "       okikae-cli [OPTION]... (-s TEXT | -S FILE) (-r TEXT | -R FILE) --files-from LIST [-0]\n"
    "       okikae-cli [OPTION]... (-s TEXT | -S FILE) (-r TEXT | -R FILE) -\n"
    "       okikae-cli --undo [-n] [RUN] | --list-runs | --forget RUN|all\n"
    "Try 'okikae-cli --help' for more information.\n";

// Every kind of line break becomes CR LF, and none is added at the end: "foo\nbar\r\nfoo\rbaz foo"
// holds three breaks before and after. Some literals are cut in two, as in "a\xff\xfe" "b\x80",
// because a hex escape takes in every hex digit that follows and would swallow the b. Strings with
// NUL bytes give their length, otherwise they would end at the first one:
// "a.txt\nb\0.txt\nc.txt\n" is 6 + 7 + 6 = 19 bytes.
INSTANTIATE_TEST_SUITE_P(
    Runs, CliRun,
    ::testing::Values(
        RunCase("ReplacesAndMakesEveryLineBreakCrLf", {{"a.txt", "foo\nbar\r\nfoo\rbaz foo"}},
                {"-s", "foo", "-r", "barbaz", "a.txt"})
            .After({{"a.txt", "barbaz\r\nbar\r\nbarbaz\r\nbaz barbaz"}, {"a.txt.bak", std::nullopt}}),
        RunCase("RewritesAFileWithoutMatch", {{"a.txt", "x\ny\n"}}, {"-s", "zzz", "-r", "q", "a.txt"})
            .After({{"a.txt", "x\r\ny\r\n"}}),
        RunCase("EmptySearchTextOnlyConvertsLineBreaks", {{"a.txt", "a\nb"}}, {"-s", "", "-r", "X", "a.txt"})
            .After({{"a.txt", "a\r\nb"}}),
        RunCase("EmptyReplacementDeletes", {{"a.txt", "afoobfoo"}}, {"-s", "foo", "-r", "", "a.txt"})
            .After({{"a.txt", "ab"}}),
        RunCase("ArgumentBytesTakenAsGiven", {{"a.txt", "a\xff\xfe" "b\x80"}},
                {"-s", "\xff\xfe", "-r", "\x80\x81", "a.txt"})
            .After({{"a.txt", "a\x80\x81" "b\x80"}}),
        RunCase("PatternFilesKeepCrLfAndAnyByte",
                {{"s.pat", "x\r\n\xff\x01"}, {"r.pat", "\xfe\r\n"}, {"a.txt", "a\nx\n\xff\x01" "b"}},
                {"-S", "s.pat", "-R", "r.pat", "a.txt"})
            .After({{"a.txt", "a\r\n\xfe\r\nb"}, {"s.pat", "x\r\n\xff\x01"}}),
        RunCase("AttachedValuesAndOptionsAfterPaths", {{"a.txt", "foo"}}, {"a.txt", "-sfoo", "-rbar"})
            .After({{"a.txt", "bar"}}),
        RunCase("FilesInListOrder", {{"a.txt", "foo\n"}, {"b.txt", "foofoo"}},
                {"-s", "foo", "-r", "X", "a.txt", "b.txt"})
            .After({{"a.txt", "X\r\n"}, {"b.txt", "XX"}}),
        // "-" alone is standard input: a file of that name is reached by a path.
        RunCase("FileNamedDashByItsPath", {{"-", "foo"}}, {"-s", "foo", "-r", "bar", "./-"})
            .After({{"-", "bar"}}),
        RunCase("DoubleDashLetsPathsBeginWithDash", {{"-dash.txt", "foo"}, {"-s", "foo"}},
                {"-s", "foo", "-r", "bar", "--", "-dash.txt", "-s"})
            .After({{"-dash.txt", "bar"}, {"-s", "bar"}}),
        RunCase("BackupsKeepTheOldContent", {{"a.txt", "foo\n"}, {"b", "x"}},
                {"-b", "-s", "foo", "-r", "bar", "a.txt", "b"})
            .After({{"a.txt", "bar\r\n"}, {"a.txt.bak", "foo\n"}, {"b", "x"}, {"b.bak", "x"}}),
        RunCase("FilesFromListOneALine", {{"list", "a.txt\nb c.txt\n"}, {"a.txt", "foo"}, {"b c.txt", "foo"}},
                {"-s", "foo", "-r", "bar", "--files-from", "list"})
            .After({{"a.txt", "bar"}, {"b c.txt", "bar"}, {"list", "a.txt\nb c.txt\n"}}),
        RunCase("FilesFromStandardInputNulSeparated", {{"a\nb.txt", "foo"}, {"c.txt", "foo"}},
                {"--backup", "-s", "foo", "-r", "bar", "--files-from=-", "-0"})
            .Input(std::string("a\nb.txt\0c.txt\0", 14))
            .After({{"a\nb.txt", "bar"}, {"c.txt", "bar"}, {"c.txt.bak", "foo"}}),
        // A list made for -0 read one path a line is one line holding NUL
        // bytes: refused at its turn, before anything is written.
        RunCase("NulSeparatedListWithoutNulRewritesNothing",
                {{"list", std::string("a.txt\0b.txt\0", 12)}, {"a.txt", "foo"}, {"b.txt", "foo"}},
                {"-s", "foo", "-r", "bar", "--files-from", "list"})
            .After({{"a.txt", "foo"}, {"b.txt", "foo"}})
            .Fails(1, "okikae-cli: cannot read file 'list': a line of the list holds a NUL byte "
                      "(is -0 missing?)\n"),
        RunCase("LineWithANulEndsTheRunThere",
                {{"list", std::string("a.txt\nb\0.txt\nc.txt\n", 19)}, {"a.txt", "foo"},
                 {"c.txt", "foo"}},
                {"-s", "foo", "-r", "bar", "--files-from", "list"})
            .After({{"a.txt", "bar"}, {"c.txt", "foo"}})
            .Fails(1, "okikae-cli: cannot read file 'list': a line of the list holds a NUL byte "
                      "(is -0 missing?)\n"),
        RunCase("EmptyEntryOfANulListEndsTheRunThere",
                {{"a.txt", "foo"}, {"c.txt", "foo"}},
                {"-s", "foo", "-r", "bar", "--files-from", "-", "-0"})
            .Input(std::string("a.txt\0\0c.txt\0", 13))
            .After({{"a.txt", "bar"}, {"c.txt", "foo"}})
            .Fails(1, "okikae-cli: cannot read file '-': an entry of the NUL-separated list is "
                      "empty\n"),
        RunCase("MissingFileEndsTheRun", {{"a.txt", "foo\n"}, {"c.txt", "foo\n"}},
                {"-s", "foo", "-r", "bar", "a.txt", "missing.txt", "c.txt"})
            .After({{"a.txt", "bar\r\n"}, {"c.txt", "foo\n"}})
            .Fails(1, kMissingMessage),
        RunCase("BackupPassCoversFilesAfterAFailure", {{"a.txt", "foo"}, {"c.txt", "foo\n"}},
                {"-b", "-s", "foo", "-r", "bar", "a.txt", "missing.txt", "c.txt"})
            .After({{"a.txt", "bar"}, {"a.txt.bak", "foo"}, {"c.txt", "foo\n"}, {"c.txt.bak", "foo\n"},
                    {"missing.txt.bak", std::nullopt}})
            .Fails(1, kMissingMessage),
        RunCase("MissingPatternFileRewritesNothing", {{"a.txt", "foo\n"}},
                {"-S", "missing.txt", "-r", "bar", "a.txt"})
            .After({{"a.txt", "foo\n"}})
            .Fails(1, kMissingMessage),
        RunCase("MissingListRewritesNothing", {{"a.txt", "foo\n"}},
                {"-s", "foo", "-r", "bar", "--files-from", "missing.txt"})
            .After({{"a.txt", "foo\n"}})
            .Fails(1, kMissingMessage),
        RunCase("ShiftJisMatchNeverStartsOnASecondByte", {{"a.txt", "\x83\x41\x41"}},
                {"-s", "A", "-r", "B", "a.txt"})
            .Locale("ja_JP.SJIS")
            .After({{"a.txt", "\x83\x41\x42"}}),
        // A code page chosen on the command line stands in for the locale's.
        RunCase("ShiftJisFileUnderUtf8ByEncoding", {{"a.txt", "\x83\x41\x41"}},
                {"--encoding", "shift_jis", "-s", "A", "-r", "B", "a.txt"})
            .Locale("en_US.UTF-8")
            .After({{"a.txt", "\x83\x41\x42"}}),
        RunCase("ShiftJisFileUnderUtf8ByCodePage", {{"a.txt", "\x83\x41\x41"}},
                {"--code-page=932", "-s", "A", "-r", "B", "a.txt"})
            .Locale("C.UTF-8")
            .After({{"a.txt", "\x83\x41\x42"}}),
        RunCase("ShiftJisFileUnderUtf8WithoutChoice", {{"a.txt", "\x83\x41\x41"}},
                {"-s", "A", "-r", "B", "a.txt"})
            .Locale("en_US.UTF-8")
            .After({{"a.txt", "\x83\x42\x42"}}),
        RunCase("SjisNameUnderC", {{"a.txt", "\x83\x41\x41"}},
                {"--encoding", "SJIS", "-s", "A", "-r", "B", "a.txt"})
            .After({{"a.txt", "\x83\x41\x42"}}),
        RunCase("EucJpNeverMatchesAcrossCharacters", {{"a.txt", "\xa4\xa2\xa4\xa2"}},
                {"--encoding", "euc-jp", "-s", "\xa2\xa4", "-r", "X", "a.txt"})
            .After({{"a.txt", "\xa4\xa2\xa4\xa2"}}),
        RunCase("GbkByCodePage", {{"a.txt", "\x81\x41\x41"}},
                {"--code-page", "936", "-s", "A", "-r", "B", "a.txt"})
            .After({{"a.txt", "\x81\x41\x42"}}),
        RunCase("Big5ByName", {{"a.txt", "\xa4\x41\x41"}},
                {"--encoding", "big5", "-s", "A", "-r", "B", "a.txt"})
            .After({{"a.txt", "\xa4\x41\x42"}}),
        RunCase("UhcByName", {{"a.txt", "\xb0\x41\x41"}},
                {"--encoding", "uhc", "-s", "A", "-r", "B", "a.txt"})
            .After({{"a.txt", "\xb0\x41\x42"}}),
        RunCase("Cp949ByCodePage", {{"a.txt", "\xb0\x41\x41"}},
                {"--code-page", "949", "-s", "A", "-r", "B", "a.txt"})
            .After({{"a.txt", "\xb0\x41\x42"}}),
        RunCase("Utf8UnderShiftJisLocale", {{"a.txt", "\x83\x41\x41"}},
                {"--encoding", "utf-8", "-s", "A", "-r", "B", "a.txt"})
            .Locale("ja_JP.SJIS")
            .After({{"a.txt", "\x83\x42\x42"}}),
        RunCase("SingleByteCodePageUnderShiftJisLocale", {{"a.txt", "\x83\x41\x41"}},
                {"--code-page", "1252", "-s", "A", "-r", "B", "a.txt"})
            .Locale("ja_JP.SJIS")
            .After({{"a.txt", "\x83\x42\x42"}})),
    test_support::RowName());

// -s and -r are typed in the terminal's code set, the locale's: with a code
// page chosen, they are converted to it as the window converts what is
// typed; under the C locale, and from pattern files, bytes are bytes.
INSTANTIATE_TEST_SUITE_P(
    TypedTexts, CliRun,
    ::testing::Values(
        RunCase("Utf8TypedIntoShiftJis", {{"a.txt", "\x8b\x8c\x82\xcc\x8b\x8c"}},
                {"--encoding", "shift_jis", "-s", "旧", "-r", "新", "a.txt"})
            .Locale("C.UTF-8")
            .After({{"a.txt", "\x90\x56\x82\xcc\x90\x56"}}),
        RunCase("Utf8TypedIntoEucJp", {{"a.txt", "\xb5\xec"}},
                {"--code-page", "20932", "-s", "旧", "-r", "新", "a.txt"})
            .Locale("C.UTF-8")
            .After({{"a.txt", "\xbf\xb7"}}),
        // Johab's own bytes, as the C library's JOHAB converter gives them
        // (a Windows program writes the same), 5C the backslash.
        RunCase("Utf8TypedIntoJohab", {{"a.txt", "\x88\x61 \xd0\x65\x8a\x82\xb4\xe1 \x8f\x7b"}},
                {"--code-page", "1361", "-s", "한국어", "-r", "우리말", "a.txt"})
            .Locale("C.UTF-8")
            .After({{"a.txt", "\x88\x61 \xb6\x81\x9f\xa1\xa0\x69 \x8f\x7b"}}),
        RunCase("BackslashTypedIntoJohab", {{"a.txt", "C:\x5c\xd0\x65"}},
                {"--code-page", "1361", "-s", "C:\\한", "-r", "D:\\한", "a.txt"})
            .Locale("C.UTF-8")
            .After({{"a.txt", "D:\x5c\xd0\x65"}}),
        RunCase("JisFormsFoldAsInTheWindow", {{"a.txt", "\x81\x60\x81\x61"}},
                {"--encoding", "sjis", "-s", "\u301C\u2016", "-r", "\u2212\u2014", "a.txt"})
            .Locale("C.UTF-8")
            .After({{"a.txt", "\x81\x7c\x81\x5c"}}),
        RunCase("ShiftJisTypedIntoUtf8", {{"a.txt", "旧"}},
                {"--encoding", "utf-8", "-s", "\x8b\x8c", "-r", "\x90\x56", "a.txt"})
            .Locale("ja_JP.SJIS")
            .After({{"a.txt", "新"}}),
        RunCase("BytesUnderTheCLocale", {{"a.txt", "\x8b\x8c"}},
                {"--encoding", "shift_jis", "-s", "旧", "-r", "新", "a.txt"})
            .After({{"a.txt", "\x8b\x8c"}}),
        RunCase("BytesWhenTheCodePageIsTheLocales", {{"a.txt", "a\xff"}},
                {"--encoding", "utf-8", "-s", "\xff", "-r", "b", "a.txt"})
            .Locale("C.UTF-8")
            .After({{"a.txt", "ab"}}),
        RunCase("PatternFilesAreBytes", {{"s.pat", "\x8b\x8c"}, {"r.pat", "新"}, {"a.txt", "\x8b\x8c"}},
                {"--encoding", "shift_jis", "-S", "s.pat", "-R", "r.pat", "a.txt"})
            .Locale("C.UTF-8")
            .After({{"a.txt", "新"}}),
        RunCase("CharacterTheCodePageCannotHold", {{"a.txt", "\x8b\x8c"}},
                {"--encoding", "shift_jis", "-s", "旧", "-r", "xé", "a.txt"})
            .Locale("C.UTF-8")
            .After({{"a.txt", "\x8b\x8c"}})
            .Fails(2, "okikae-cli: option -r: code page 932 cannot hold the character 'é'\n" + kUsage),
        RunCase("HangulInShiftJis", {{"a.txt", "\x8b\x8c"}},
                {"--encoding", "shift_jis", "-s", "한", "-r", "x", "a.txt"})
            .Locale("C.UTF-8")
            .After({{"a.txt", "\x8b\x8c"}})
            .Fails(2, "okikae-cli: option -s: code page 932 cannot hold the character '한'\n" + kUsage),
        RunCase("WonSignInJohab", {{"a.txt", "C:\x5c"}},
                {"--code-page", "1361", "-s", "\\", "-r", "₩", "a.txt"})
            .Locale("C.UTF-8")
            .After({{"a.txt", "C:\x5c"}})
            .Fails(2, "okikae-cli: option -r: code page 1361 cannot hold the character '₩'\n" + kUsage),
        RunCase("OverrideCannotBeHeldAndIsShownEscaped", {{"a.txt", "\x8b\x8c"}},
                {"--encoding", "shift_jis", "-s", "旧", "-r", "\u202E", "a.txt"})
            .Locale("C.UTF-8")
            .After({{"a.txt", "\x8b\x8c"}})
            .Fails(2, "okikae-cli: option -r: code page 932 cannot hold the character ''$'\\u202E'\n" +
                          kUsage),
        RunCase("NoTextInTheLocalesCodeSet", {{"a.txt", "\x8b\x8c"}},
                {"--encoding", "shift_jis", "-s", "\xff", "-r", "x", "a.txt"})
            .Locale("C.UTF-8")
            .After({{"a.txt", "\x8b\x8c"}})
            .Fails(2, "okikae-cli: option -s: the text is not valid in the locale's code set (UTF-8)\n" +
                          kUsage)),
    test_support::RowName());

// A command line that must be refused. The row holds no message: the test checks the form of the
// report, so the wording of these complaints can change without touching the rows.
struct UsageCase {
  std::string name;
  // May name a.txt, which the test creates, also as pattern file or list. Any other file would be
  // missing and could fail for that reason instead of the usage error the row is about.
  std::vector<std::string> args;
};


class CliUsage : public ::testing::TestWithParam<UsageCase> {};

// Runs a refused command line beside one file that a run would have changed, then checks the
// status, the two parts of the report and that the file is as before.
TEST_P(CliUsage, ExitsWithTwoAndTouchesNothing) {
  const TempDir folder;
  // Chosen so that a save would show: replacing foo by bar changes it, and even a run without a
  // match would turn its line break into CR LF.
  folder.Write("a.txt", "foo\n");

  const Outcome outcome = RunCli(Invocation{GetParam().args, "", "C", folder.Path()});

  // 2 sets a wrong command line apart from 1, the status of a run that failed on a file.
  EXPECT_EQ(outcome.exit_code, 2);
  EXPECT_TRUE(outcome.err.starts_with("okikae-cli: ")) << outcome.err;
  // The line break at the front of the searched text requires the usage to start on a line of its
  // own, after the complaint, whose length differs from row to row.
  EXPECT_NE(outcome.err.find("\nUsage: okikae-cli "), std::string::npos) << outcome.err;
  EXPECT_EQ(outcome.out, "");
  EXPECT_EQ(folder.Read("a.txt"), "foo\n");
}

// Most rows take a command line that would work and break one rule. In APathAndStandardInput the
// "-" comes after "--" and is still standard input, which is why the Runs rows reach a file of
// that name as "./-".
INSTANTIATE_TEST_SUITE_P(
    Errors, CliUsage,
    ::testing::Values(UsageCase{"NoArguments", {}},
                      UsageCase{"NoReplacement", {"-s", "foo", "a.txt"}},
                      UsageCase{"NoSearch", {"-r", "foo", "a.txt"}},
                      UsageCase{"NoPath", {"-s", "foo", "-r", "bar"}},
                      UsageCase{"SearchTwice", {"-s", "foo", "-S", "a.txt", "-r", "bar", "a.txt"}},
                      UsageCase{"ValueMissingAtTheEnd", {"-r", "bar", "a.txt", "-s"}},
                      UsageCase{"UnknownShortOption", {"-x", "-s", "foo", "-r", "bar", "a.txt"}},
                      UsageCase{"UnknownLongOption", {"--bogus", "-s", "foo", "-r", "bar", "a.txt"}},
                      UsageCase{"FlagWithValue", {"--backup=yes", "-s", "foo", "-r", "bar", "a.txt"}},
                      UsageCase{"NullWithoutList", {"-0", "-s", "foo", "-r", "bar", "a.txt"}},
                      UsageCase{"ListAndPaths", {"-s", "foo", "-r", "bar", "--files-from", "a.txt", "a.txt"}},
                      UsageCase{"StandardInputAndAPath", {"-s", "foo", "-r", "bar", "-", "a.txt"}},
                      UsageCase{"APathAndStandardInput", {"-s", "foo", "-r", "bar", "a.txt", "--", "-"}},
                      UsageCase{"StandardInputTwice", {"-s", "foo", "-r", "bar", "-", "-"}},
                      UsageCase{"StandardInputAndList", {"-s", "foo", "-r", "bar", "--files-from", "a.txt", "-"}},
                      UsageCase{"StandardInputWithBackup", {"-b", "-s", "foo", "-r", "bar", "-"}},
                      UsageCase{"ListWithoutName", {"-s", "foo", "-r", "bar", "--files-from"}},
                      UsageCase{"UnknownEncoding", {"--encoding", "ebcdic", "-s", "foo", "-r", "bar", "a.txt"}},
                      UsageCase{"UnknownCodePage", {"--code-page", "437", "-s", "foo", "-r", "bar", "a.txt"}},
                      UsageCase{"CodePageNotANumber", {"--code-page", "sjis", "-s", "foo", "-r", "bar", "a.txt"}},
                      UsageCase{"TwoCodePages", {"--code-page", "932", "--encoding", "gbk", "-s", "foo", "-r", "bar", "a.txt"}}),
    test_support::RowName());

// A pattern file holding a NUL byte, however it is named: no text can hold
// it, so the command is refused as a usage error before any file is touched.
struct NulPatternCase {
  std::string name;
  // Written next to a.txt, which the test makes itself. Empty when the pattern comes through
  // standard input.
  Files files;
  std::vector<std::string> args;
  std::string input;
  // Without the "okikae-cli: " in front and the line break behind; the test adds both.
  std::string complaint;  // the first line of standard error
};


class CliNulPattern : public ::testing::TestWithParam<NulPatternCase> {};

// Puts the NUL pattern beside a file that would otherwise match or be converted, and checks that
// the refusal names the option and the pattern file and comes before any backup or save.
TEST_P(CliNulPattern, IsAUsageErrorNamingTheOption) {
  const NulPatternCase& c = GetParam();
  const TempDir folder;
  folder.Write("a.txt", "foo\n");
  for (const auto& [name, bytes] : c.files) folder.Write(name, bytes);

  const Outcome outcome = RunCli(Invocation{c.args, c.input, "C", folder.Path()});

  EXPECT_EQ(outcome.exit_code, 2);
  // One comparison from the first byte on: program name, complaint and usage must follow each
  // other directly, so an additional line between them fails the row.
  EXPECT_TRUE(outcome.err.starts_with("okikae-cli: " + c.complaint + "\nUsage: okikae-cli "))
      << outcome.err;
  EXPECT_EQ(folder.Read("a.txt"), "foo\n");
  // Means most for the rows with -b: backups are made ahead of the rewriting, so one left here
  // would show that work had begun before the pattern was refused.
  EXPECT_FALSE(test_support::Exists(folder / "a.txt.bak"));
}

// Lengths are given so that the NUL stays in the string: std::string("fo\0o", 4) holds four bytes,
// while without the 4 it would be just "fo". The NUL stands in the middle, at the end and alone,
// so that a pattern cut off at its NUL, or taken as empty, would be noticed.
INSTANTIATE_TEST_SUITE_P(
    Patterns, CliNulPattern,
    ::testing::Values(
        NulPatternCase{"SearchFile", {{"s.pat", std::string("fo\0o", 4)}},
                       {"-b", "-S", "s.pat", "-r", "bar", "a.txt"}, "",
                       "option -S: the file 's.pat' holds a NUL byte"},
        NulPatternCase{"ReplacementFile", {{"r.pat", std::string("b\0", 2)}},
                       {"-b", "-s", "foo", "-R", "r.pat", "a.txt"}, "",
                       "option -R: the file 'r.pat' holds a NUL byte"},
        NulPatternCase{"ReplacementFileOfOneNul", {{"r.pat", std::string(1, '\0')}},
                       {"-s", "foo", "-R", "r.pat", "a.txt"}, "",
                       "option -R: the file 'r.pat' holds a NUL byte"},
        // What a shell hands over for -S <(printf 'f\0oo'): a pipe.
        NulPatternCase{"SearchThroughAPipe", {}, {"-b", "-S", "/dev/stdin", "-r", "x", "a.txt"},
                       std::string("f\0oo", 4),
                       "option -S: the file '/dev/stdin' holds a NUL byte"}),
    test_support::RowName());

struct InfoCase {
  std::string name;
  std::vector<std::string> args;
  // Only the beginning is fixed, as the help text and the rest of the version number may change.
  // The rows for the version do fix the leading "0.".
  std::string starts_with;
};


class CliInfo : public ::testing::TestWithParam<InfoCase> {};

// Needs no scratch folder: these options only print, so the run starts in the current folder and
// no file is checked.
TEST_P(CliInfo, PrintsOnStandardOutputAndExitsWithZero) {
  const Outcome outcome = RunCli(Invocation{GetParam().args, "", "C", "."});
  EXPECT_EQ(outcome.exit_code, 0);
  EXPECT_TRUE(outcome.out.starts_with(GetParam().starts_with)) << outcome.out;
  EXPECT_EQ(outcome.out.back(), '\n');
  EXPECT_EQ(outcome.err, "");
}

// HelpAmongOtherOptions gives no replacement, which alone would be a usage error; --help goes
// before that check. "--vers" is taken as --version.
INSTANTIATE_TEST_SUITE_P(
    Info, CliInfo,
    ::testing::Values(InfoCase{"Help", {"--help"}, "Usage: okikae-cli "},
                      InfoCase{"HelpAmongOtherOptions", {"-s", "x", "--help", "nothing"}, "Usage: okikae-cli "},
                      InfoCase{"Version", {"--version"}, "okikae-cli 0."},
                      InfoCase{"VersionAbbreviated", {"--vers"}, "okikae-cli 0."}),
    test_support::RowName());

// A save that cannot create its file ends the run with the create failure:
// a read-only file system refuses root as well, so this fails for real also
// where the tests run as root. Mounting needs root; elsewhere it is skipped.
// The runner's own writable file is refused by the mount itself, whether
// the save makes a new file or writes in place (a second name).
TEST(ReadOnlyFileSystem, SaveFailureEndsTheRunWithTheCreateMessage) {
  OKIKAE_REQUIRE_ROOT();
  // Each pass mounts a file system of its own, because the files and the second name must be made
  // while it can still be written.
  for (const bool linked : {false, true}) {
    SCOPED_TRACE(linked ? "two names: in place" : "one name: a new file");
    test_support::SmallFileSystem folder(1024 * 1024);
    folder.Write("a.txt", "foo\n");
    folder.Write("b.txt", "foo\n");
    // Has to come before MakeReadOnly. A failure ends the test, since with one name left this pass
    // would only repeat the first.
    if (linked) ASSERT_EQ(::link((folder / "a.txt").c_str(), (folder / "a2.txt").c_str()), 0);
    folder.MakeReadOnly();

    // Two files are listed so that the message shows where the run ended: it must begin with the
    // failure of a.txt, the first.
    const Outcome outcome =
        RunCli(Invocation{{"-s", "foo", "-r", "bar", "a.txt", "b.txt"}, "", "C", folder.Path()});

    EXPECT_EQ(outcome.exit_code, 1);
    // The system's reason, where the save passes it on, follows the path.
    EXPECT_TRUE(outcome.err.starts_with("okikae-cli: cannot create file 'a.txt'")) << outcome.err;
    // The system's text for EROFS. It proves that the mount refused the save, and not a lack of
    // space or of permission.
    EXPECT_NE(outcome.err.find("Read-only file system"), std::string::npos) << outcome.err;
    EXPECT_TRUE(outcome.err.ends_with("\n")) << outcome.err;
    EXPECT_EQ(folder.Read("a.txt"), "foo\n");
    EXPECT_EQ(folder.Read("b.txt"), "foo\n");
  }
}

// A run keeps a bounded number of descriptors whatever the number of files
// and file systems: ten thousand files on two dozen file systems, with
// backups (every other one replacing an earlier backup), under a limit of
// 32 open files, with fifteen workers: the files made ready at a time are
// bounded by the descriptors, not by the workers.
TEST(OpenFileLimit, ManyFilesOnManyFileSystemsWithBackups) {
  OKIKAE_REQUIRE_ROOT();
  // 24 file systems with 417 files each make 10008 files.
  constexpr int kFileSystems = 24;
  constexpr int kFilesEach = 417;
  // Held by pointer so that a growing vector moves pointers and not the mounted file systems. They
  // stay in the vector until the checks have read them.
  std::vector<std::unique_ptr<test_support::SmallFileSystem>> systems;
  const auto name = [](int file) { return std::string("f").append(std::to_string(file)); };
  // Gives each file a text of its own, "hello 3 7" for file 7 on system 3, so that contents
  // exchanged between files are noticed although the names repeat on every system. With "bye" it
  // gives the expected result.
  const auto text = [](std::string word, int system, int file) {
    word += ' ';
    word += std::to_string(system);
    word += ' ';
    word += std::to_string(file);
    return word;
  };
  std::string list;
  for (int s = 0; s < kFileSystems; ++s) {
    systems.push_back(std::make_unique<test_support::SmallFileSystem>(16 << 20));
    for (int f = 0; f < kFilesEach; ++f) {
      // Write returns the path of the file it wrote, which becomes one line of the list. The list
      // therefore goes through one file system after the other.
      list += systems[s]->Write(name(f), text("hello", s, f) + "\n") + "\n";
      // Even numbers get an earlier backup: 209 of the 417 files on each system, so both making a
      // new backup and replacing one happen many times.
      if (f % 2 == 0) systems[s]->Write(name(f) + ".bak", "earlier backup\n");
    }
  }
  const TempDir dir;
  Invocation how;
  // The list goes into a folder of its own, apart from the small file systems, and -j 15 asks for
  // the fifteen workers.
  how.args = {"-j", "15", "-b", "-s", "hello", "-r", "bye", "--files-from", dir.Write("list", list)};
  // Too few for a careless scheme: one descriptor for each of 24 file systems, one for each of 15
  // workers and the three standard streams would already come to 42.
  how.open_files = 32;

  const Outcome outcome = RunCli(how);

  EXPECT_EQ(outcome.exit_code, 0) << outcome.err;
  // Both loops stop at five wrong files; without this, a run that failed altogether would print
  // thousands of failures.
  int wrong = 0;
  for (int s = 0; s < kFileSystems && wrong < 5; ++s) {
    for (int f = 0; f < kFilesEach && wrong < 5; ++f) {
      // For file 7 on system 3 the file must read "bye 3 7\r\n" and its backup "hello 3 7\n". For
      // an even file the second half also shows that the text "earlier backup" was replaced.
      const bool right = systems[s]->Read(name(f)) == text("bye", s, f) + "\r\n" &&
                         systems[s]->Read(name(f) + ".bak") == text("hello", s, f) + "\n";
      if (!right) ++wrong;
      EXPECT_TRUE(right) << systems[s]->Path() << "/" << name(f);
    }
  }
}

}  // namespace
}  // namespace okikae::cli
