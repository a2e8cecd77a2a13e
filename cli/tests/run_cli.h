#pragma once
// The built okikae-cli, run as a child process the way the test support
// runs any program of the project.
#include "testsupport/run_program.h"

#ifndef OKIKAE_CLI_BINARY
#error "OKIKAE_CLI_BINARY must name the built okikae-cli"
#endif

namespace okikae::cli {

using test_support::Invocation;
using test_support::Outcome;

// Runs okikae-cli, or the program `how` names instead.
inline Outcome RunCli(Invocation how) {
  if (how.program.empty()) how.program = OKIKAE_CLI_BINARY;
  return test_support::RunProgram(how);
}

}  // namespace okikae::cli
