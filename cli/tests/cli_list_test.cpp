// okikae-cli reading its list as the run goes: from a pipe that stays open,
// where each path is worked on as it comes and a signal stops the run that
// waits for the next one, and from lists that never end.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "cli/tests/run_cli.h"
#include "files/unique_fd.h"
#include "testsupport/named_rows.h"
#include "testsupport/state_home.h"
#include "testsupport/temp_folder.h"

namespace okikae::cli {
namespace {

using test_support::PrintTo;
using test_support::TempDir;

// How long a test waits for what must come before it gives up: not a
// measure of anything, only a bound on a test that would otherwise hang.
constexpr std::chrono::seconds kGiveUpAfter{60};

// Whether `happened` came true before the test gave up on it.
bool CameTrue(const std::function<bool()>& happened) {
  const auto give_up = std::chrono::steady_clock::now() + kGiveUpAfter;
  while (!happened()) {
    if (std::chrono::steady_clock::now() > give_up) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

// okikae-cli started with `args` in `folder`, its list coming through a
// pipe the test holds open.
class ListedThroughAPipe {
 public:
  ListedThroughAPipe(const std::vector<std::string>& args, const std::string& folder) {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) throw std::runtime_error("pipe2");
    list_ = UniqueFd(ends[1]);
    const UniqueFd read_end(ends[0]);
    pid_ = ::fork();
    if (pid_ < 0) throw std::runtime_error("fork");
    if (pid_ == 0) Exec(args, folder, read_end.Get());
  }
  ~ListedThroughAPipe() {
    if (ended_) return;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  ListedThroughAPipe(const ListedThroughAPipe&) = delete;
  ListedThroughAPipe& operator=(const ListedThroughAPipe&) = delete;

  bool Write(const std::string& bytes) {
    return ::write(list_.Get(), bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
  }
  void Signal(int signal_number) const { ::kill(pid_, signal_number); }
  // The status it ended with, once it ended, the list still open.
  std::optional<int> EndWhileTheListIsOpen() {
    int status = 0;
    const bool ended = CameTrue([&] { return ::waitpid(pid_, &status, WNOHANG) == pid_; });
    if (!ended) return std::nullopt;
    ended_ = true;
    return status;
  }

 private:
  [[noreturn]] static void Exec(const std::vector<std::string>& args, const std::string& folder,
                                int list) {
    ::dup2(list, STDIN_FILENO);
    const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    ::dup2(null, STDOUT_FILENO);
    // As a shell leaves them to a program it starts in the foreground.
    for (const int held : {SIGINT, SIGTERM, SIGHUP}) ::signal(held, SIG_DFL);
    ::setenv("LC_ALL", "C", 1);
    if (::chdir(folder.c_str()) != 0) ::_exit(127);
    std::vector<char*> argv{const_cast<char*>(OKIKAE_CLI_BINARY)};
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    ::execv(OKIKAE_CLI_BINARY, argv.data());
    ::_exit(127);
  }

  UniqueFd list_;
  pid_t pid_ = -1;
  bool ended_ = false;
};

struct SignalCase {
  const char* name;
  int signal;
};

class WaitingForTheList : public ::testing::TestWithParam<SignalCase> {};

// The first path is worked on while the list stays open; a signal while
// the run waits for the next path ends it as a signal between two files
// does: by that signal, the first file rewritten, nothing after it.
TEST_P(WaitingForTheList, SignalEndsTheRunAsBetweenFiles) {
  const test_support::StateHome state;
  const TempDir folder;
  folder.Write("a.txt", "foo");
  folder.Write("b.txt", "foo");
  ListedThroughAPipe run({"-s", "foo", "-r", "bar", "--files-from", "-"}, folder.Path());
  ASSERT_TRUE(run.Write("a.txt\n"));
  ASSERT_TRUE(CameTrue([&] { return folder.Read("a.txt") == "bar"; }))
      << "the first path was not worked on while the list stayed open";

  run.Signal(GetParam().signal);
  const std::optional<int> status = run.EndWhileTheListIsOpen();
  ASSERT_TRUE(status) << "the run went on waiting for its list";
  EXPECT_TRUE(WIFSIGNALED(*status));
  EXPECT_EQ(WTERMSIG(*status), GetParam().signal);
  EXPECT_EQ(folder.Read("a.txt"), "bar");
  EXPECT_EQ(folder.Read("b.txt"), "foo");
  // Its journal tells the run was interrupted, and that the file is its.
  const Outcome runs = RunCli({{"--list-runs"}, ""});
  EXPECT_NE(runs.out.find("\t1\t1\tinterrupted\t"), std::string::npos) << runs.out;
}

INSTANTIATE_TEST_SUITE_P(Signals, WaitingForTheList,
                         ::testing::Values(SignalCase{"Interrupt", SIGINT},
                                           SignalCase{"Terminate", SIGTERM},
                                           SignalCase{"HangUp", SIGHUP}),
                         test_support::RowName());

struct EndlessCase {
  const char* name;
  std::vector<std::string> options;
  std::string err;
};

class EndlessList : public ::testing::TestWithParam<EndlessCase> {};

// /dev/zero gives no path, ever: refused at its first read rather than
// read for ever (held off by a kill should it be read on).
TEST_P(EndlessList, IsRefusedAtOnce) {
  const TempDir folder;
  Invocation how{{"-s", "KILL", "60", OKIKAE_CLI_BINARY, "-s", "foo", "-r", "bar",
                  "--files-from", "/dev/zero"},
                 "", "C", folder.Path()};
  how.args.insert(how.args.end(), GetParam().options.begin(), GetParam().options.end());
  how.program = "/usr/bin/timeout";
  const Outcome outcome = RunCli(how);
  EXPECT_EQ(outcome.exit_code, 1);
  EXPECT_EQ(outcome.err, GetParam().err);
}

INSTANTIATE_TEST_SUITE_P(
    Lists, EndlessList,
    ::testing::Values(
        EndlessCase{"NulSeparated", {"-0"},
                    "okikae-cli: cannot read file '/dev/zero': an entry of the NUL-separated "
                    "list is empty\n"},
        EndlessCase{"OneALine", {},
                    "okikae-cli: cannot read file '/dev/zero': a line of the list holds a NUL "
                    "byte (is -0 missing?)\n"}),
    test_support::RowName());

}  // namespace
}  // namespace okikae::cli
