// okikae-cli: the window's batch run, driven from the command line.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/command.h"
#include "cli/diff_printer.h"
#include "cli/filter.h"
#include "cli/held_output.h"
#include "cli/kept_runs.h"
#include "cli/options.h"
#include "cli/printed_run.h"
#include "cli/progress_line.h"
#include "cli/run_summary.h"
#include "failures/failures.h"
#include "messages/catalogue.h"
#include "messages/failure_text.h"
#include "messages/kept_run_texts.h"
#include "run/run_request.h"
#include "cli/typed_pattern.h"
#include "text/locale_posix.h"

namespace {

constexpr int kFailure = 1;
constexpr int kUsage = 2;

void ReportFailure(const std::string& message) {
  okikae::cli::WriteToStandardError("okikae-cli: " + message + "\n");
}

void WriteToStandardOutput(std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
}

// What was printed must have reached standard output, or the run failed.
int CheckStandardOutput(int status) {
  if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return status;
  const int error_number = errno;
  ReportFailure(okikae::messages::FailureText(okikae::EWriteError({}, error_number)));
  return kFailure;
}

int ReportUsageError(const okikae::cli::UsageError& error) {
  okikae::cli::WriteToStandardError(std::string("okikae-cli: ") + error.what() + "\n" +
                                    okikae::cli::UsageText());
  return kUsage;
}

// The failure that ended a run going all or nothing, and what became of the
// files it had rewritten.
void ReportRolledBack(const okikae::RunRolledBack& rolled_back) {
  namespace texts = okikae::messages::texts;
  try {
    std::rethrow_exception(rolled_back.Failure());
  } catch (const std::exception& failure) {
    ReportFailure(okikae::messages::FailureText(failure));
  }
  if (rolled_back.NotRestored() == 0) {
    ReportFailure(texts::AllPutBack(std::to_string(rolled_back.Restored())));
  } else {
    ReportFailure(texts::SomeNotPutBack(std::to_string(rolled_back.Restored()),
                                       std::to_string(rolled_back.NotRestored())));
  }
}

// --color=auto: on a terminal, unless NO_COLOR is set to something or the
// terminal is a dumb one.
bool ShowsColour(okikae::cli::Options::Colour colour) {
  using Colour = okikae::cli::Options::Colour;
  if (colour != Colour::Auto) return colour == Colour::Always;
  const char* no_colour = std::getenv("NO_COLOR");
  if (no_colour && *no_colour) return false;
  const char* term = std::getenv("TERM");
  if (term && std::string_view(term) == "dumb") return false;
  return ::isatty(STDOUT_FILENO) == 1;
}

int Run(const okikae::cli::Options& options) {
  okikae::cli::ProgressLine progress(::isatty(STDERR_FILENO) == 1,
                                     okikae::cli::WriteToStandardError);
  std::optional<okikae::cli::RunSummary> summary;
  if (options.dry_run || options.stats) {
    // The filter's text holds standard output: its totals after a real run
    // go to standard error. A line of the summary never lands in the middle
    // of the progress line.
    const bool beside_text = options.filter && !options.dry_run;
    summary.emplace(options.dry_run, [&progress, beside_text](std::string_view line) {
      progress.Erase();
      if (beside_text) okikae::cli::WriteToStandardError(line);
      else WriteToStandardOutput(line);
    });
  }
  // What the run's journal adds, told after the run however it ended.
  std::vector<std::string> notes;
  std::optional<okikae::cli::DiffPrinter> diff;
  std::optional<okikae::cli::HeldOutput> held;
  if (options.diff) {
    okikae::cli::DiffPrinter::Sink print = [&progress](std::string_view text) {
      progress.Erase();
      WriteToStandardOutput(text);
    };
    // A real run's diff of a file waits until the file is put in place.
    if (!options.dry_run) {
      held.emplace(std::move(print));
      print = [&held](std::string_view text) { held->Hold(text); };
    }
    diff.emplace(options.dry_run, okikae::PosixLocale(options.code_page).CodePage(),
                 okikae::cli::TerminalCodePage(), ShowsColour(options.colour), std::move(print));
  }
  try {
    okikae::cli::PrintedRun printed(progress, summary ? &*summary : nullptr,
                                    diff ? &*diff : nullptr, held ? &*held : nullptr);
    // The filter tells no progress: it has no files to count.
    if (options.filter) okikae::cli::RunFilter(options, printed);
    else okikae::cli::RunCommand(options, printed, notes);
    progress.Erase();
    for (const std::string& note : notes) ReportFailure(note);
    if (summary) summary->PrintTotal();
    return CheckStandardOutput(0);
  } catch (const okikae::cli::UsageError& error) {
    // A pattern file no text can hold: found before any file was touched.
    progress.Erase();
    return ReportUsageError(error);
  } catch (const okikae::RunRolledBack& rolled_back) {
    progress.Erase();
    std::fflush(stdout);
    ReportRolledBack(rolled_back);
  } catch (const std::exception& failure) {
    progress.Erase();
    std::fflush(stdout);
    ReportFailure(okikae::messages::FailureText(failure));
  }
  for (const std::string& note : notes) ReportFailure(note);
  return kFailure;
}

}  // namespace

int main(int argc, char** argv) {
  okikae::messages::OpenCatalogue();
  okikae::cli::Options options;
  try {
    options = okikae::cli::ParseArguments(std::vector<std::string>(argv + 1, argv + argc));
  } catch (const okikae::cli::UsageError& error) {
    return ReportUsageError(error);
  }
  if (options.action == okikae::cli::Options::Action::Help) {
    std::fputs(okikae::cli::HelpText().c_str(), stdout);
    return CheckStandardOutput(0);
  }
  if (options.action == okikae::cli::Options::Action::Version) {
    std::fputs(okikae::cli::VersionText().c_str(), stdout);
    return CheckStandardOutput(0);
  }
  try {
    switch (options.action) {
      case okikae::cli::Options::Action::Undo: return okikae::cli::UndoCommand(options);
      case okikae::cli::Options::Action::ListRuns: return CheckStandardOutput(okikae::cli::ListRunsCommand());
      case okikae::cli::Options::Action::Forget: return okikae::cli::ForgetCommand(options);
      default: break;
    }
  } catch (const okikae::cli::UsageError& error) {
    return ReportUsageError(error);
  } catch (const std::exception& failure) {
    ReportFailure(okikae::messages::FailureText(failure));
    return kFailure;
  }
  return Run(options);
}
