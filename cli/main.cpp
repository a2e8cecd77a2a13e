// okikae-cli: the window's batch run, driven from the command line.
#include <unistd.h>

#include <cstdio>
#include <exception>
#include <new>
#include <string>
#include <vector>

#include "cli/command.h"
#include "cli/options.h"
#include "cli/progress_line.h"
#include "engine/error_text.h"
#include "engine/failures.h"

namespace {

constexpr int kFailure = 1;
constexpr int kUsage = 2;

void ReportFailure(const std::string& message) {
  okikae::cli::WriteToStandardError("okikae-cli: " + okikae::ErrorBoxText(message) + "\n");
}

int ReportUsageError(const okikae::cli::UsageError& error) {
  okikae::cli::WriteToStandardError(std::string("okikae-cli: ") + error.what() + "\n" +
                                    okikae::cli::UsageText());
  return kUsage;
}

int Run(const okikae::cli::Options& options) {
  okikae::cli::ProgressLine progress(::isatty(STDERR_FILENO) == 1,
                                     okikae::cli::WriteToStandardError);
  try {
    okikae::cli::RunCommand(options, &progress);
    return 0;
  } catch (const okikae::cli::UsageError& error) {
    // A pattern file no text can hold: found before any file was touched.
    progress.Erase();
    return ReportUsageError(error);
  } catch (const okikae::Exception& failure) {
    progress.Erase();
    ReportFailure(failure.Message());
  } catch (const std::bad_alloc&) {
    progress.Erase();
    ReportFailure(okikae::EOutOfMemory().Message());
  } catch (const std::exception& failure) {
    // Not one of the run's own failures, but still a failure of this run.
    progress.Erase();
    ReportFailure(failure.what());
  }
  return kFailure;
}

}  // namespace

int main(int argc, char** argv) {
  okikae::cli::Options options;
  try {
    options = okikae::cli::ParseArguments(std::vector<std::string>(argv + 1, argv + argc));
  } catch (const okikae::cli::UsageError& error) {
    return ReportUsageError(error);
  }
  if (options.action == okikae::cli::Options::Action::Help) {
    std::fputs(okikae::cli::HelpText().c_str(), stdout);
    return 0;
  }
  if (options.action == okikae::cli::Options::Action::Version) {
    std::fputs(okikae::cli::VersionText().c_str(), stdout);
    return 0;
  }
  return Run(options);
}
