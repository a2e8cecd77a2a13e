// okikae-cli with the operand "-": standard input from a pipe fed piece by
// piece, from a file or from a terminal, standard output to a pipe or where
// it cannot go. What the filter writes is what a run writes into a file of
// the same bytes.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "cli/tests/run_cli.h"
#include "files/unique_fd.h"
#include "testsupport/named_rows.h"
#include "testsupport/temp_folder.h"

namespace okikae::cli {
namespace {

using test_support::PrintTo;
using test_support::TempDir;

// The most the filter reads at a time: a file as standard input is read in
// pieces of exactly this size.
constexpr std::size_t kPiece = std::size_t{1} << 20;

// Standard input: a file, a terminal, or pieces written into a pipe.
struct FilterInput {
  std::string file;                 // set: standard input is this file
  bool terminal = false;            // a terminal that is given the pieces, then an end of file
  std::vector<std::string> pieces;  // otherwise written into a pipe, in order
  std::size_t rounds = 1;           // all the pieces, this many times over
  bool pause = false;               // a moment after each piece, so that each is read apart
};

// Where standard output goes.
enum class Output { Pipe, FullDevice, Closed, ReaderGone };

struct FilterRun {
  std::vector<std::string> args;
  FilterInput input;
  Output output = Output::Pipe;
  bool sigpipe_ignored = false;
  // Set: standard output is handed over as it comes rather than kept.
  std::function<void(std::string_view)> on_output = {};
};

struct FilterOutcome {
  int exit_code = -1;  // -1: ended by a signal
  int signal = 0;
  std::string out;
  std::string err;
  long peak_kib = 0;  // the child's peak resident memory
};

UniqueFd Opened(const std::string& path, int flags) {
  UniqueFd fd(::open(path.c_str(), flags | O_CLOEXEC | O_NOCTTY));
  if (!fd.Valid()) throw std::runtime_error("cannot open " + path);
  return fd;
}

struct Pipe {
  UniqueFd read_end, write_end;
  Pipe() {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) throw std::runtime_error("pipe2");
    read_end = UniqueFd(ends[0]);
    write_end = UniqueFd(ends[1]);
  }
};

// The terminal a child reads: a pseudo-terminal's two sides.
struct Terminal {
  UniqueFd control, device;
  Terminal() {
    control = UniqueFd(::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC));
    if (!control.Valid() || ::grantpt(control.Get()) != 0 || ::unlockpt(control.Get()) != 0)
      throw std::runtime_error("no pseudo-terminal");
    device = Opened(::ptsname(control.Get()), O_RDWR);
  }
};

bool WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t put = ::write(fd, bytes.data(), bytes.size());
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(put));
  }
  return true;
}

// Writes the input's pieces to `fd`; stops when the program stops reading.
void Feed(const FilterInput& input, int fd) {
  for (std::size_t round = 0; round < input.rounds; ++round) {
    for (const std::string& piece : input.pieces) {
      if (!WriteAll(fd, piece)) return;
      if (input.pause) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }
}

[[noreturn]] void ExecFilter(const FilterRun& run, int in, int out, int err) {
  ::dup2(in, STDIN_FILENO);
  if (run.output == Output::Closed) ::close(STDOUT_FILENO);
  else ::dup2(out, STDOUT_FILENO);
  ::dup2(err, STDERR_FILENO);
  ::signal(SIGPIPE, run.sigpipe_ignored ? SIG_IGN : SIG_DFL);
  ::setenv("LC_ALL", "C", 1);
  std::vector<char*> argv{const_cast<char*>(OKIKAE_CLI_BINARY)};
  for (const std::string& arg : run.args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  ::execv(OKIKAE_CLI_BINARY, argv.data());
  ::_exit(127);
}

// Runs okikae-cli as `run` says, feeding its standard input from a thread
// while its standard output is read, and waits for it.
FilterOutcome RunFilter(const FilterRun& run) {
  // A program that stops reading must not end this one.
  ::signal(SIGPIPE, SIG_IGN);
  const TempDir io;
  const UniqueFd err = Opened(io / "err", O_WRONLY | O_CREAT);
  Pipe in_pipe, out_pipe;
  std::optional<Terminal> terminal;
  UniqueFd in_file;
  int in = in_pipe.read_end.Get();
  if (!run.input.file.empty()) {
    in_file = Opened(run.input.file, O_RDONLY);
    in = in_file.Get();
  } else if (run.input.terminal) {
    in = terminal.emplace().device.Get();
  }
  UniqueFd full;
  int out = out_pipe.write_end.Get();
  if (run.output == Output::FullDevice) out = (full = Opened("/dev/full", O_WRONLY)).Get();
  if (run.output == Output::ReaderGone) out_pipe.read_end.Close();

  const pid_t child = ::fork();
  if (child < 0) throw std::runtime_error("fork");
  if (child == 0) ExecFilter(run, in, out, err.Get());
  in_pipe.read_end.Close();
  out_pipe.write_end.Close();
  if (terminal) terminal->device.Close();

  std::thread feeder([&] {
    if (terminal) {
      Feed(run.input, terminal->control.Get());
      WriteAll(terminal->control.Get(), "\x04");  // the terminal's end of file, at a line's start
    } else {
      Feed(run.input, in_pipe.write_end.Get());
      in_pipe.write_end.Close();
    }
  });
  FilterOutcome outcome;
  if (out_pipe.read_end.Valid()) {
    std::vector<char> buffer(1 << 16);
    ssize_t got;
    while ((got = ::read(out_pipe.read_end.Get(), buffer.data(), buffer.size())) != 0) {
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) break;
      const std::string_view bytes(buffer.data(), static_cast<std::size_t>(got));
      if (run.on_output) run.on_output(bytes);
      else outcome.out.append(bytes);
    }
  }
  int status = 0;
  struct rusage usage {};
  while (::wait4(child, &status, 0, &usage) < 0) {
    if (errno != EINTR) throw std::runtime_error("wait4");
  }
  feeder.join();
  outcome.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  outcome.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  outcome.err = io.Read("err");
  outcome.peak_kib = usage.ru_maxrss;
  return outcome;
}

// `text` a byte at a time, each read apart from the next.
FilterInput ByteByByte(const std::string& text) {
  FilterInput input;
  for (char c : text) input.pieces.emplace_back(1, c);
  input.pause = true;
  return input;
}

// What a run writes into a file holding `content`.
std::string RewrittenFile(const std::vector<std::string>& args, const std::string& content) {
  const TempDir folder;
  folder.Write("a.txt", content);
  std::vector<std::string> with_path = args;
  with_path.push_back("a.txt");
  const Outcome outcome = RunCli(Invocation{with_path, "", "C", folder.Path()});
  EXPECT_EQ(outcome.exit_code, 0) << outcome.err;
  return folder.Read("a.txt");
}

std::vector<std::string> WithOperand(std::vector<std::string> args) {
  args.push_back("-");
  return args;
}

struct SameAsFileCase {
  const char* name;
  std::vector<std::string> args;  // before the operand
  std::string text;
  std::size_t cut;     // where a read is made to end in the text
  std::string result;  // what a file holding the text becomes
};

class FilterLikeFile : public ::testing::TestWithParam<SameAsFileCase> {};

// The text through a pipe a byte at a time, and from a file with the text
// placed so that the first read ends at the cut: the same bytes as a run
// leaves in a file of the same content.
TEST_P(FilterLikeFile, WritesWhatARunWritesIntoAFile) {
  const SameAsFileCase& c = GetParam();
  EXPECT_EQ(RewrittenFile(c.args, c.text), c.result);

  const FilterOutcome piped = RunFilter({WithOperand(c.args), ByteByByte(c.text)});
  EXPECT_EQ(piped.exit_code, 0);
  EXPECT_EQ(piped.err, "");
  EXPECT_EQ(piped.out, c.result);

  const TempDir folder;
  const std::string padded = std::string(kPiece - c.cut, '.') + c.text;
  FilterInput from_file;
  from_file.file = folder.Write("in", padded);
  const FilterOutcome read = RunFilter({WithOperand(c.args), from_file});
  EXPECT_EQ(read.exit_code, 0);
  EXPECT_EQ(read.err, "");
  EXPECT_EQ(read.out, RewrittenFile(c.args, padded));
  EXPECT_EQ(read.out, std::string(kPiece - c.cut, '.') + c.result);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, FilterLikeFile,
    ::testing::Values(
        SameAsFileCase{"LoneLineFeeds", {"-s", "foo", "-r", "bar"}, "foo\nfoo\n", 3, "bar\r\nbar\r\n"},
        SameAsFileCase{"LoneCarriageReturns", {"-s", "b", "-r", "X"}, "a\rb\r", 2, "a\r\nX\r\n"},
        SameAsFileCase{"CrLfCut", {"-s", "y", "-r", "z"}, "x\r\ny\r\n", 2, "x\r\nz\r\n"},
        SameAsFileCase{"CrBeforeTheCutAtTheEnd", {"-s", "foo", "-r", "bar"}, "foo\r", 4, "bar\r\n"},
        SameAsFileCase{"MatchAcrossTheCut", {"-s", "foobar", "-r", "Q"}, "xxfoobarxx", 5, "xxQxx"},
        SameAsFileCase{"PartMatchBeforeTheCut", {"-s", "foo", "-r", "X"}, "fofoo", 2, "foX"},
        SameAsFileCase{"MatchOfAConvertedLineBreak", {"-s", "a\r\nb", "-r", "c"}, "a\nb a\r\nb", 1, "c c"},
        SameAsFileCase{"EmptySearchOnlyMakesLineBreaks", {"-s", "", "-r", "X"}, "a\nb\rc", 2,
                       "a\r\nb\r\nc"},
        SameAsFileCase{"EmptyReplacementDeletes", {"-s", "oo", "-r", ""}, "foo\nboo", 2, "f\r\nb"},
        SameAsFileCase{"ShiftJisCutInsideACharacter", {"--code-page", "932", "-s", "A", "-r", "B"},
                       "\x83\x41\x41\x83\x41", 1, "\x83\x41\x42\x83\x41"},
        SameAsFileCase{"ShiftJisCutAfterACharacter", {"--encoding", "sjis", "-s", "AA", "-r", "C"},
                       "\x83\x41\x41\x41\x41", 2, "\x83\x41\x43\x41"}),
    test_support::RowName());

// Nothing in, nothing out; nor is a terminal refused: it is read as any
// input is, to its end of file.
TEST(Filter, EmptyInputGivesEmptyOutput) {
  const FilterOutcome outcome = RunFilter({{"-s", "a", "-r", "b", "-"}, {}});
  EXPECT_EQ(outcome.exit_code, 0);
  EXPECT_EQ(outcome.out, "");
  EXPECT_EQ(outcome.err, "");
}

TEST(Filter, ReadsATerminal) {
  FilterInput typed;
  typed.terminal = true;
  typed.pieces = {"foo\n", "xfoo\n"};
  const FilterOutcome outcome = RunFilter({{"-s", "foo", "-r", "bar", "-"}, typed});
  EXPECT_EQ(outcome.exit_code, 0);
  EXPECT_EQ(outcome.err, "");
  EXPECT_EQ(outcome.out, "bar\r\nxbar\r\n");
}

// -n reads everything and writes no text, only its summary on standard
// output; --stats leaves standard output to the text and tells its total
// on standard error.
struct SummaryCase {
  const char* name;
  std::vector<std::string> args;
  std::string input;
  std::string out;
  std::string err;
};

class FilterSummary : public ::testing::TestWithParam<SummaryCase> {};

TEST_P(FilterSummary, GoesWhereTheTextIsNot) {
  const SummaryCase& c = GetParam();
  FilterInput input;
  input.pieces = {c.input};
  const FilterOutcome outcome = RunFilter({c.args, input});
  EXPECT_EQ(outcome.exit_code, 0);
  EXPECT_EQ(outcome.out, c.out);
  EXPECT_EQ(outcome.err, c.err);
}

INSTANTIATE_TEST_SUITE_P(
    Summaries, FilterSummary,
    ::testing::Values(
        SummaryCase{"DryRun", {"-n", "-s", "foo", "-r", "X", "-"}, "foo\nbar foo",
                    "'-': 2 replacements, line breaks would be made CR LF\n"
                    "1 of 1 file would change: 2 replacements, line breaks would be made CR LF in 1 file\n",
                    ""},
        SummaryCase{"DryRunOfNoChange", {"-n", "-s", "foo", "-r", "foo", "-"}, "foo\r\n",
                    "0 of 1 file would change: 1 replacement, line breaks would be made CR LF in 0 files\n",
                    ""},
        SummaryCase{"DryRunOfNothing", {"--dry-run", "-s", "foo", "-r", "X", "-"}, "",
                    "0 of 1 file would change: 0 replacements, line breaks would be made CR LF in 0 files\n",
                    ""},
        SummaryCase{"Stats", {"--stats", "-s", "foo", "-r", "X", "-"}, "foo\nbar foo", "X\r\nbar X",
                    "1 of 1 file changed: 2 replacements, line breaks made CR LF in 1 file\n"},
        SummaryCase{"DryRunWithStats", {"-n", "--stats", "-s", "foo", "-r", "X", "-"}, "foo",
                    "'-': 1 replacement\n"
                    "1 of 1 file would change: 1 replacement, line breaks would be made CR LF in 0 files\n",
                    ""}),
    test_support::RowName());

// Input it refuses, and output it cannot write: the run ends with exit
// status 1 and the message, or silently by SIGPIPE as filters do when
// their reader is gone; what was written before stays written.
struct FailureCase {
  const char* name;
  FilterInput input;
  Output output;
  bool sigpipe_ignored;
  int exit_code;  // -1: ended by SIGPIPE
  std::string err;
  std::string written;  // standard output holds the start of this
};

class FilterFailure : public ::testing::TestWithParam<FailureCase> {};

TEST_P(FilterFailure, EndsTheRunAsAFailure) {
  const FailureCase& c = GetParam();
  const FilterOutcome outcome =
      RunFilter({{"-s", "foo", "-r", "bar", "-"}, c.input, c.output, c.sigpipe_ignored});
  EXPECT_EQ(outcome.exit_code, c.exit_code);
  EXPECT_EQ(outcome.signal, c.exit_code == -1 ? SIGPIPE : 0);
  EXPECT_EQ(outcome.err, c.err);
  EXPECT_TRUE(c.written.starts_with(outcome.out)) << outcome.out;
}

FilterInput Pieces(std::vector<std::string> pieces) {
  FilterInput input;
  input.pieces = std::move(pieces);
  input.pause = true;
  return input;
}

FilterInput FileNamed(std::string path) {
  FilterInput input;
  input.file = std::move(path);
  return input;
}

const std::string kNul(1, '\0');

INSTANTIATE_TEST_SUITE_P(
    Failures, FilterFailure,
    ::testing::Values(
        FailureCase{"NulByte", Pieces({"foo\n", "b" + kNul + "r"}), Output::Pipe, false, 1,
                    "okikae-cli: cannot read file '-': it holds a NUL byte\n", "bar\r\nb"},
        FailureCase{"NulByteAlone", Pieces({kNul}), Output::Pipe, false, 1,
                    "okikae-cli: cannot read file '-': it holds a NUL byte\n", ""},
        FailureCase{"StandardInputIsAFolder", FileNamed("."), Output::Pipe, false, 1,
                    "okikae-cli: cannot read file '-' to its end: Is a directory\n", ""},
        FailureCase{"FullDevice", Pieces({"foo\n"}), Output::FullDevice, false, 1,
                    "okikae-cli: write error: No space left on device\n", ""},
        FailureCase{"ClosedOutput", Pieces({"foo\n"}), Output::Closed, false, 1,
                    "okikae-cli: write error: Bad file descriptor\n", ""},
        FailureCase{"ReaderGoneWithSigpipeIgnored", Pieces({"foo\n"}), Output::ReaderGone, true, 1,
                    "okikae-cli: write error: Broken pipe\n", ""},
        FailureCase{"ReaderGone", Pieces({"foo\n"}), Output::ReaderGone, false, -1, "", ""}),
    test_support::RowName());

// A NUL byte after a whole piece: what was made of the piece before it is
// written, all but the bytes held back in case an occurrence began there
// (fewer than the search text has).
TEST(FilterFailure, WhatWasWrittenBeforeANulStays) {
  const TempDir folder;
  const std::string before(kPiece, 'x');
  const FilterOutcome outcome = RunFilter(
      {{"-s", "foo", "-r", "bar", "-"}, FileNamed(folder.Write("in", before + kNul + "foo"))});
  EXPECT_EQ(outcome.exit_code, 1);
  EXPECT_EQ(outcome.err, "okikae-cli: cannot read file '-': it holds a NUL byte\n");
  EXPECT_TRUE(before.starts_with(outcome.out)) << outcome.out.size() << " bytes written";
  EXPECT_GT(outcome.out.size() + std::string("foo").size(), before.size());
}

// Standard output into the very file standard input reads would feed the
// filter its own output until the disk is full: refused before anything is
// read, the file left as it was (a limit on the file's size, in the shell
// that starts it, holds off a filter that runs on). Where the two are not
// one file, nothing is refused.
struct SameFileCase {
  const char* name;
  const char* command;  // for sh, "$0" okikae-cli, in a folder of f ("foo\n") and g, f's hard link
  int exit_code;
  std::string err;
  std::optional<std::string> h;  // h afterwards, where the output goes there
};

class FilterIntoItsInput : public ::testing::TestWithParam<SameFileCase> {};

TEST_P(FilterIntoItsInput, IsRefusedOnlyWhenBothAreOneFile) {
  const SameFileCase& c = GetParam();
  const TempDir folder;
  folder.Write("f", "foo\n");
  ASSERT_EQ(::link((folder / "f").c_str(), (folder / "g").c_str()), 0);
  Invocation how{{"-c", std::string("ulimit -f 64; ") + c.command, OKIKAE_CLI_BINARY}, "", "C",
                 folder.Path()};
  how.program = "/bin/sh";
  const Outcome outcome = RunCli(how);
  EXPECT_EQ(outcome.exit_code, c.exit_code);
  EXPECT_EQ(outcome.err, c.err);
  EXPECT_EQ(folder.Read("f"), "foo\n");
  if (c.h) {
    EXPECT_EQ(folder.Read("h"), *c.h);
  }
}

const std::string kInputIsOutput = "okikae-cli: input file '-' is output file\n";

INSTANTIATE_TEST_SUITE_P(
    Redirections, FilterIntoItsInput,
    ::testing::Values(
        SameFileCase{"AppendedToItsInput", "\"$0\" -s foo -r bar - < f >> f", 1, kInputIsOutput, {}},
        SameFileCase{"WrittenOverItsInput", "\"$0\" -s foo -r bar - < f 1<> f", 1, kInputIsOutput, {}},
        SameFileCase{"AppendedThroughAnotherName", "\"$0\" -s foo -r bar - < f >> g", 1,
                     kInputIsOutput, {}},
        SameFileCase{"IntoTheNullDevice", "\"$0\" -s foo -r bar - < f > /dev/null", 0, "", {}},
        SameFileCase{"IntoAnotherFile", "\"$0\" -s foo -r bar - < f > h", 0, "", "bar\r\n"},
        SameFileCase{"FromAPipe", "cat f | \"$0\" -s foo -r bar - > h", 0, "", "bar\r\n"}),
    test_support::RowName());

// Streamed through: 64 MiB through a pipe take no more memory than a few
// bytes do. Each block has a lone LF to convert and an occurrence to
// replace, so every piece is rewritten.
TEST(FilterMemory, DoesNotGrowWithTheInput) {
  std::string block;
  for (int line = 0; line < 63; ++line) block += "the quick brown fox jumps over the lazy dog\r\n";
  block += "foo\n";
  const std::string result_block = block.substr(0, block.size() - 4) + "bar\r\n";
  constexpr std::size_t kInput = std::size_t{64} << 20;

  FilterInput small;
  small.pieces = {block};
  const FilterOutcome few = RunFilter({{"-s", "foo", "-r", "bar", "-"}, small});
  ASSERT_EQ(few.out, result_block);

  FilterInput large = small;
  large.rounds = kInput / block.size();
  std::size_t received = 0;
  std::size_t wrong = 0;
  FilterRun run{{"-s", "foo", "-r", "bar", "-"}, large};
  run.on_output = [&](std::string_view bytes) {
    for (char c : bytes) wrong += c != result_block[received++ % result_block.size()];
  };
  const FilterOutcome many = RunFilter(run);
  EXPECT_EQ(many.exit_code, 0);
  EXPECT_EQ(many.err, "");
  EXPECT_EQ(received, large.rounds * result_block.size());
  EXPECT_EQ(wrong, 0u);
  // The pieces read, the text made of one and the sink's buffer: a few
  // mebibytes more than a tiny input takes, whatever the input's size. (A
  // child's peak counts this process's memory at the fork as well.)
  EXPECT_LT(many.peak_kib, few.peak_kib + 8 * 1024);
#if !defined(__SANITIZE_ADDRESS__)
  EXPECT_LT(many.peak_kib, 32 * 1024);
#endif
}

}  // namespace
}  // namespace okikae::cli
