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

#ifdef OKIKAE_FAULT_SHIM
// `env` with the fault shim put into the program (cli/tests/fault_shim.cpp
// says what the shim's own variables do).
inline std::vector<std::pair<std::string, std::string>> WithFaultShim(
    std::vector<std::pair<std::string, std::string>> env) {
  env.emplace_back("LD_PRELOAD", OKIKAE_FAULT_SHIM);
  // A sanitized build's runtime would want to come first.
  env.emplace_back("ASAN_OPTIONS", "verify_asan_link_order=0:detect_leaks=0");
  return env;
}
#endif

}  // namespace okikae::cli
