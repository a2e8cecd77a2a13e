// Command lines read on getopt_long, in each dialect: what is taken, in
// which order, with which bytes, and what is refused with which complaint.
#include "arguments/read_arguments.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include <getopt.h>

#include "messages/usage_error.h"
#include "testsupport/named_rows.h"

namespace okikae::arguments {

// Stands outside the unnamed namespace so that GoogleTest finds it by argument-dependent lookup.
// The option is printed as a number, so 's' with "foo" shows as 115 "foo" and an operand starts
// with -1.
void PrintTo(const Argument& argument, std::ostream* out) {
  *out << argument.option << " " << ::testing::PrintToString(argument.value);
}

namespace {

using test_support::PrintTo;

// Counting from 256 keeps these ids clear of every letter: kColour is 257 and kHelp 258. "backup"
// has the letter 'b' as its id instead, so "-b" and "--backup" come out as equal Arguments.
enum LongOnly { kCodePage = 256, kColour, kHelp };

// Two long names that begin alike, so that a short prefix is ambiguous.
constexpr LongOption kLongOptions[] = {
    {"backup", false, 'b'},
    {"code-page", true, kCodePage},
    {"colour", false, kColour},
    {"help", false, kHelp},
};

// Only the Getopt dialect gets letters: b and n are flags, s and r take a value. With no letters
// in the other two, getopt answers '?' for "-b", and the reader treats the argument as another
// reader's. The table's span points at the static kLongOptions, so returning it by value is
// enough.
OptionTable Table(Dialect dialect) { return {dialect == Dialect::Getopt ? "bns:r:" : "", kLongOptions, dialect}; }

std::vector<Argument> ReadAll(const std::vector<std::string>& args, Dialect dialect) {
  std::vector<Argument> taken;
  // The reader keeps a reference to the table; this temporary lasts until ReadArguments has
  // returned.
  ReadArguments(args, Table(dialect), [&taken](const Argument& argument) {
    taken.push_back(argument);
    // Returning false here would end the reading after the first item.
    return true;
  });
  return taken;
}

// Takes a std::string so that a row can give bytes with a NUL inside by their length; a plain
// literal would end at the first NUL.
Argument Operand(std::string bytes) { return {kOperand, std::move(bytes)}; }
// A flag and an option given an empty value both hold "", so rows tell them apart by the option
// alone.
Argument Option(int option, std::string value = "") { return {option, std::move(value)}; }

// ---- what is read

struct ReadRow {
  const char* name;
  Dialect dialect;
  std::vector<std::string> args;
  // Compared as a whole, so a missing, extra or misplaced entry fails the row.
  std::vector<Argument> taken;
};

class Reading : public ::testing::TestWithParam<ReadRow> {};

TEST_P(Reading, TakesOptionsAndOperandsInOrder) {
  EXPECT_EQ(ReadAll(GetParam().args, GetParam().dialect), GetParam().taken);
}

// The NUL rows turn on where the value begins. In "-rb\0" it begins before the NUL, so it is
// copied from the original argument as "b\0". In "-s\0x" getopt sees only "-s" and takes "a" as
// the value; the reader then returns the bytes after "-s" and restarts at index 1, so "a" comes
// out as an operand. Among other readers' options, "--cod" is a prefix getopt accepts with "1" as
// its value; the dialect wants full names, so the restart gives "1" back as an operand.
INSTANTIATE_TEST_SUITE_P(
    Rows, Reading,
    ::testing::Values(
        ReadRow{"Nothing", Dialect::Getopt, {}, {}},
        ReadRow{"JoinedValue", Dialect::Getopt, {"-sfoo"}, {Option('s', "foo")}},
        ReadRow{"ValueInTheNextArgument", Dialect::Getopt, {"-s", "foo"}, {Option('s', "foo")}},
        ReadRow{"FlagsThenJoinedValue", Dialect::Getopt, {"-bnsfoo", "-r", ""},
                {Option('b'), Option('n'), Option('s', "foo"), Option('r', "")}},
        ReadRow{"ValuesThatLookLikeOptions", Dialect::Getopt, {"-s", "--", "-r", "-b", "a"},
                {Option('s', "--"), Option('r', "-b"), Operand("a")}},
        ReadRow{"LongWithEquals", Dialect::Getopt, {"--code-page=932", "--code-page="},
                {Option(kCodePage, "932"), Option(kCodePage, "")}},
        ReadRow{"LongWithValueInTheNextArgument", Dialect::Getopt, {"--code-page", "--help"},
                {Option(kCodePage, "--help")}},
        ReadRow{"UnambiguousPrefixes", Dialect::Getopt, {"--cod", "1", "--col", "--h", "--b"},
                {Option(kCodePage, "1"), Option(kColour), Option(kHelp), Option('b')}},
        ReadRow{"OptionsAfterOperands", Dialect::Getopt, {"a", "-b", "b", "--colour", "c"},
                {Operand("a"), Option('b'), Operand("b"), Option(kColour), Operand("c")}},
        ReadRow{"DoubleDashThenPathsWithDashes", Dialect::Getopt, {"a", "--", "-b", "--help", "--", "-"},
                {Operand("a"), Operand("-b"), Operand("--help"), Operand("--"), Operand("-")}},
        ReadRow{"DoubleDashAtTheEnd", Dialect::Getopt, {"-b", "--"}, {Option('b')}},
        ReadRow{"LoneDashAndEmptyAreOperands", Dialect::Getopt, {"-", "", "-b"},
                {Operand("-"), Operand(""), Option('b')}},
        ReadRow{"BytesThatAreNoUtf8", Dialect::Getopt, {"\xff\xfe.txt", "-s\x83\x41", "--code-page=\xe9"},
                {Operand("\xff\xfe.txt"), Option('s', "\x83\x41"), Option(kCodePage, "\xe9")}},
        ReadRow{"NulBytesKeptInValues", Dialect::Getopt,
                {"-s", std::string("a\0b", 3), std::string("-rb\0", 4), std::string("--code-page=\0", 13)},
                {Option('s', std::string("a\0b", 3)), Option('r', std::string("b\0", 2)),
                 Option(kCodePage, std::string("\0", 1))}},
        ReadRow{"NulEndsNoClusterBeforeAValue", Dialect::Getopt, {std::string("-s\0x", 4), "a"},
                {Option('s', std::string("\0x", 2)), Operand("a")}},
        ReadRow{"FullNamesOnly", Dialect::FullNames, {"a", "--code-page", "1", "--code-page=2", "--help"},
                {Operand("a"), Option(kCodePage, "1"), Option(kCodePage, "2"), Option(kHelp)}},
        ReadRow{"FullNamesDoubleDash", Dialect::FullNames, {"--", "--help", "-x"},
                {Operand("--help"), Operand("-x")}},
        // Each other option is passed over whole, and what getopt took as
        // its value is read again.
        ReadRow{"OthersPassedOver", Dialect::FullNamesAmongOthers,
                {"-platform", "offscreen", "--cod", "1", "--help=x", "--=x", "-", "--colour", "-b"},
                {Operand("offscreen"), Operand("1"), Operand("-"), Option(kColour)}},
        ReadRow{"OthersPassedOverUntilDoubleDash", Dialect::FullNamesAmongOthers,
                {"-qwindowgeometry", "--code-page=7", "--", "-reverse"},
                {Option(kCodePage, "7"), Operand("-reverse")}}),
    test_support::RowName());

// ---- what is refused

struct RefusalRow {
  const char* name;
  Dialect dialect;
  std::vector<std::string> args;
  std::string complaint;
};

class Refusal : public ::testing::TestWithParam<RefusalRow> {};

// getopt itself prints nothing: the complaint is the program's to tell.
TEST_P(Refusal, ThrowsUsageErrorAndPrintsNothing) {
  ::testing::internal::CaptureStderr();
  // Stays empty unless the catch below fills it, so a row that is not refused fails the last
  // comparison.
  std::optional<std::string> complaint;
  try {
    // Only the complaint counts here: in {"a", "-s"} the operand "a" is taken before the throw,
    // and lost with it.
    ReadAll(GetParam().args, GetParam().dialect);
  } catch (const messages::UsageError& error) {
    complaint = error.what();
  }
  // This call also ends the capture, so it stands where both the refused and the accepted path
  // reach it; GoogleTest allows one stderr capture at a time.
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(complaint, GetParam().complaint);
}

// What a complaint quotes depends on the dialect and the failure. Getopt's unknown "--nope=1" is
// cut at '=', while FullNames quotes "--cod=1" whole. Once a prefix is resolved the full name is
// shown: "--col=1" complains of '--colour'. With "-b\0x" getopt returns 'b', but the argument goes
// on after what it saw and 'b' takes no value, so the NUL itself is refused as a letter and 'b' is
// never taken.
INSTANTIATE_TEST_SUITE_P(
    Rows, Refusal,
    ::testing::Values(
        RefusalRow{"ShortValueMissingAtTheEnd", Dialect::Getopt, {"a", "-s"}, "option requires an argument -- 's'"},
        RefusalRow{"ShortValueMissingAfterFlags", Dialect::Getopt, {"-bns"}, "option requires an argument -- 's'"},
        RefusalRow{"UnknownLetter", Dialect::Getopt, {"-bx"}, "invalid option -- 'x'"},
        RefusalRow{"UnknownLetterBeforeKnownOnes", Dialect::Getopt, {"-xb"}, "invalid option -- 'x'"},
        RefusalRow{"UnknownLong", Dialect::Getopt, {"--nope=1"}, "unrecognized option '--nope'"},
        RefusalRow{"EmptyLongName", Dialect::Getopt, {"--=1"}, "unrecognized option '--'"},
        RefusalRow{"AmbiguousPrefix", Dialect::Getopt, {"--co", "1"}, "option '--co' is ambiguous"},
        RefusalRow{"FlagWithValue", Dialect::Getopt, {"--col=1"}, "option '--colour' doesn't allow an argument"},
        RefusalRow{"LongValueMissing", Dialect::Getopt, {"--code"}, "option '--code-page' requires an argument"},
        RefusalRow{"UnknownLongWithControls", Dialect::Getopt, {"--x\a=1"}, "unrecognized option '--x'$'\\a'"},
        RefusalRow{"NulEndsTheVisibleCluster", Dialect::Getopt, {std::string("-b\0x", 4)},
                   "invalid option -- ''$'\\000'"},
        RefusalRow{"NulAfterTheDash", Dialect::Getopt, {std::string("-\0b", 3)}, "invalid option -- ''$'\\000'"},
        RefusalRow{"NulAfterTwoDashes", Dialect::Getopt, {std::string("--\0b", 4)},
                   "unrecognized option '--'$'\\000''b'"},
        RefusalRow{"NulInALongName", Dialect::Getopt, {std::string("--help\0", 7)},
                   "unrecognized option '--help'$'\\000'"},
        RefusalRow{"PrefixWithFullNamesOnly", Dialect::FullNames, {"--cod=1"}, "unrecognized option '--cod=1'"},
        RefusalRow{"FlagWithValueWithFullNamesOnly", Dialect::FullNames, {"--help=x"},
                   "unrecognized option '--help=x'"},
        RefusalRow{"LetterWithFullNamesOnly", Dialect::FullNames, {"-platform", "x"},
                   "unrecognized option '-platform'"},
        RefusalRow{"ValueMissingWithFullNamesOnly", Dialect::FullNames, {"--code-page"},
                   "option '--code-page' requires an argument"},
        RefusalRow{"ValueMissingAmongOthers", Dialect::FullNamesAmongOthers, {"-x", "--code-page"},
                   "option '--code-page' requires an argument"}),
    test_support::RowName());

// ---- getopt's globals

TEST(ReadingAgain, StartsAfreshAfterARefusalAmidACluster) {
  // 'x' is refused with 'b' still unread, which leaves getopt's internal pointer inside an
  // argument copy that is destroyed with the reader.
  EXPECT_THROW(ReadAll({"-xb", "a"}, Dialect::Getopt), messages::UsageError);
  // Passes because the new scan sets optind to 0 before its first step, which makes glibc drop
  // that pointer.
  EXPECT_EQ(ReadAll({"-n", "c"}, Dialect::Getopt), (std::vector<Argument>{Option('n'), Operand("c")}));
}

TEST(ReadingAgain, StartsAfreshAfterAStopAmidACluster) {
  std::vector<Argument> taken;
  ReadArguments({"-bn", "a"}, Table(Dialect::Getopt), [&taken](const Argument& argument) {
    taken.push_back(argument);
    // Stops after 'b', so 'n' and "a" stay unread and the cluster is left half done without an
    // exception.
    return false;
  });
  EXPECT_EQ(taken, std::vector<Argument>{Option('b')});
  EXPECT_EQ(ReadAll({"c", "-s", "d"}, Dialect::Getopt), (std::vector<Argument>{Operand("c"), Option('s', "d")}));
}

TEST(ReadingAgain, IgnoresWhatOthersLeftInGetoptsGlobals) {
  // Counting the program name, argc is 3 for the two arguments below, so a scan that kept this
  // optind would find nothing left and take neither.
  optind = 3;
  opterr = 1;
  EXPECT_EQ(ReadAll({"-b", "a"}, Dialect::Getopt), (std::vector<Argument>{Option('b'), Operand("a")}));
}

// POSIXLY_CORRECT would make getopt stop at the first operand.
TEST(ReadingUnderPosixlyCorrect, StillTakesOptionsAfterOperands) {
  ::setenv("POSIXLY_CORRECT", "1", 1);
  // Kept in a variable so that the environment is restored before anything is compared, and later
  // tests run without the setting.
  const std::vector<Argument> taken = ReadAll({"a", "-b", "--help"}, Dialect::Getopt);
  ::unsetenv("POSIXLY_CORRECT");
  // Had getopt stopped at "a", the reader would have handed on all three arguments as operands.
  EXPECT_EQ(taken, (std::vector<Argument>{Operand("a"), Option('b'), Option(kHelp)}));
}

}  // namespace
}  // namespace okikae::arguments
