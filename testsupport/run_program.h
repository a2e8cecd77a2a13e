#pragma once
// Runs a built program of this project as a child process, as a user would
// from a shell: its arguments, standard input, locale and working folder.
#include <sys/resource.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace okikae::test_support {

struct Outcome {
  int exit_code = -1;  // -1: killed by a signal
  int signal = 0;      // the signal that ended it, if one did
  std::string out;
  std::string err;
};

struct Invocation {
  std::vector<std::string> args;
  std::string input;          // standard input
  std::string locale = "C";   // LC_ALL
  std::string folder = ".";   // the working folder
  std::vector<std::pair<std::string, std::string>> env = {};  // set on top of ours
  std::string program = {};   // the program to run
  std::optional<rlim_t> open_files = {};  // its limit of open files; unset: ours
};

// Runs `how.program` as `how` says and waits for it; stdout and stderr are
// files, never a terminal.
Outcome RunProgram(const Invocation& how);

}  // namespace okikae::test_support
