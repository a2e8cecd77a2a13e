/*
 * Runs a program with its three standard streams on files in a temporary folder, then reads the
 * output files once it has ended. With files instead of pipes, neither side can block on a full
 * pipe. The forked child sets up streams, environment, folder and limits before the exec, and
 * leaves with 127 if a checked step or the exec fails.
 */
#include "testsupport/run_program.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <stdexcept>

#include "testsupport/temp_folder.h"

namespace okikae::test_support {

namespace {

// Makes `fd` the descriptor `target`, kept open across the exec.
void MoveTo(int fd, int target) {
  // dup2 onto the same number does nothing and would leave close-on-exec set, so here the flag is
  // cleared by hand.
  if (fd == target)
    ::fcntl(fd, F_SETFD, 0);
  else
    ::dup2(fd, target);
}

// In the child: stdin, stdout and stderr from the given files, then exec.
// The files' own descriptors close at the exec, leaving the program only
// its three.
[[noreturn]] void ExecChild(const Invocation& how, const TempDir& io) {
  const std::string& program = how.program;
  const int in = ::open((io / "stdin").c_str(), O_RDONLY | O_CLOEXEC);
  const int out = ::open((io / "stdout").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  const int err = ::open((io / "stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (in < 0 || out < 0 || err < 0) ::_exit(127);
  MoveTo(in, 0);
  MoveTo(out, 1);
  MoveTo(err, 2);
  ::setenv("LC_ALL", how.locale.c_str(), 1);
  // Applied after LC_ALL, so an entry of that name wins over the locale.
  for (const auto& [name, value] : how.env) ::setenv(name.c_str(), value.c_str(), 1);
  // Comes before the exec, so a relative program path is looked up from this folder.
  if (::chdir(how.folder.c_str()) != 0) ::_exit(127);
  if (how.open_files) {
    const struct rlimit limit{*how.open_files, *how.open_files};
    if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) ::_exit(127);
  }
  // Holds pointers into the strings of `how`, which outlive the exec; execv needs the null at the
  // end.
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& arg : how.args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  ::execv(program.c_str(), argv.data());
  ::_exit(127);
}

}  // namespace

Outcome RunProgram(const Invocation& how) {
  const TempDir io;
  io.Write("stdin", how.input);
  const pid_t child = ::fork();
  if (child < 0) throw std::runtime_error("fork failed");
  if (child == 0) ExecChild(how, io);
  int status = 0;
  while (::waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) throw std::runtime_error("waitpid failed");
  }
  Outcome outcome;
  // Exit status 3 gives 3 and signal 0; a SIGKILL gives -1 and signal 9.
  outcome.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  outcome.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  outcome.out = io.Read("stdout");
  outcome.err = io.Read("stderr");
  return outcome;
}

}  // namespace okikae::test_support
