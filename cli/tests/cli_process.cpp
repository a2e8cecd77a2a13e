/*
 * Runs a program in a forked child and hands back how it ended and what it wrote. Standard input,
 * output and error are files in a scratch folder made for that one run: the input is written
 * before the fork, and the results are read after the child has ended. With files instead of
 * pipes, a child that prints a lot cannot block on a full pipe.
 */
#include "cli/tests/cli_process.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>

#ifndef OKIKAE_CLI_BINARY
#error "OKIKAE_CLI_BINARY must name the built okikae-cli"
#endif

namespace okikae::cli::testing {

namespace {

// A file that cannot be opened reads as empty.
std::string Slurp(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void Spit(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

// In the child: stdin, stdout and stderr from the given files, then exec.
[[noreturn]] void ExecChild(const Invocation& how, const ScratchFolder& io) {
  const int in = ::open(io.PathOf("stdin").c_str(), O_RDONLY);
  const int out = ::open(io.PathOf("stdout").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  const int err = ::open(io.PathOf("stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  // _exit skips the exit handlers and stdio buffers copied from the parent. The caller sees a
  // failed setup as exit code 127.
  if (in < 0 || out < 0 || err < 0) ::_exit(127);
  ::dup2(in, 0);
  ::dup2(out, 1);
  ::dup2(err, 2);
  ::setenv("LC_ALL", how.locale.c_str(), 1);
  // Set after LC_ALL, so an LC_ALL in `env` wins over `locale`.
  for (const auto& [name, value] : how.env) ::setenv(name.c_str(), value.c_str(), 1);
  // Comes before execv, so a relative program path is resolved from this folder.
  if (::chdir(how.folder.c_str()) != 0) ::_exit(127);
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(how.program.c_str()));
  for (const std::string& arg : how.args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  ::execv(how.program.c_str(), argv.data());
  ::_exit(127);
}

}  // namespace

Outcome RunCli(const Invocation& how) {
  const ScratchFolder io;
  io.Write("stdin", how.input);
  const pid_t child = ::fork();
  if (child < 0) throw std::runtime_error("fork failed");
  // Does not return, so the child never runs the destructor of `io`, which would remove the folder
  // under the parent.
  if (child == 0) ExecChild(how, io);
  int status = 0;
  if (::waitpid(child, &status, 0) != child) throw std::runtime_error("waitpid failed");
  Outcome outcome;
  outcome.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  outcome.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  outcome.out = io.Read("stdout");
  outcome.err = io.Read("stderr");
  return outcome;
}

ScratchFolder::ScratchFolder() {
  // mkdtemp overwrites the X's in place, so the pattern must be a writable string.
  std::string pattern = (std::filesystem::temp_directory_path() / "okikae-cli-XXXXXX").string();
  if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

ScratchFolder::~ScratchFolder() {
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

std::string ScratchFolder::Write(const std::string& name, const std::string& bytes) const {
  Spit(path_ / name, bytes);
  return PathOf(name);
}

std::string ScratchFolder::Read(const std::string& name) const { return Slurp(path_ / name); }

}  // namespace okikae::cli::testing
