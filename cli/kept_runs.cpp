#include "cli/kept_runs.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <exception>
#include <memory>

#include "cli/journal_end.h"
#include "cli/progress_line.h"
#include "cli/undo_settings.h"
#include "failures/failures.h"
#include "journal/run_journal.h"
#include "journal/runs_folder.h"
#include "messages/failure_text.h"
#include "messages/kept_run_texts.h"
#include "messages/shell_quote.h"
#include "run/undo_run.h"

namespace okikae::cli {

namespace {

using messages::ShellQuote;
namespace texts = messages::texts;

void Print(const std::string& line) { std::fputs(line.c_str(), stdout); }
void Complain(const std::string& message) { WriteToStandardError("okikae-cli: " + message + "\n"); }

// What a run did, in a word: its texts, or the run it undid.
std::string WhatItDid(const journal::RunEntry& entry) {
  if (!entry.undoes.empty()) return texts::UndoOf(entry.undoes);
  return ShellQuote(entry.search) + " -> " + ShellQuote(entry.replacement);
}

// What an undo tells: each file put back on standard output, each refusal
// on standard error.
class PrintedUndo : public UndoObserver {
 public:
  explicit PrintedUndo(bool dry_run) : dry_run_(dry_run) {}
  void RunChosen(const journal::RunEntry& entry) override {
    Print(texts::UndoingRun(dry_run_, entry.id, WhatItDid(entry)));
  }
  void FileRestored(const std::string& path) override {
    Print(texts::PutBack(dry_run_, ShellQuote(path)));
  }
  void FileRefused(const std::exception& why) override {
    Complain(messages::FailureText(why));
  }

 private:
  bool dry_run_;
};

class RollbackNote : public UndoObserver {
 public:
  void RunChosen(const journal::RunEntry& entry) override {
    Complain(texts::RollingBackFirst(entry.id));
  }
  void FileRefused(const std::exception& why) override { Complain(messages::FailureText(why)); }
};

std::string LocalTime(std::int64_t seconds) {
  const auto when = static_cast<std::time_t>(seconds);
  struct tm parts {};
  ::localtime_r(&when, &parts);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &parts);
  return text;
}

// How many of the run's files could still be put back now.
std::size_t StillUndoable(const journal::RunEntry& entry, int entry_folder) {
  std::size_t count = 0;
  for (const journal::JournalFile& file : entry.files) {
    if (journal::PutBackNow(file, entry_folder)) ++count;
  }
  return count;
}

// The files the run rewrote, those it could not tell of before it ended among them.
std::size_t SavedCount(const journal::RunEntry& entry, int entry_folder) {
  std::size_t count = 0;
  for (const journal::JournalFile& file : entry.files) {
    if (journal::Rewritten(file, entry_folder)) ++count;
  }
  return count;
}

std::string StateOf(const journal::RunEntry& entry, bool in_use) {
  if (in_use) return texts::StateGoingOn();
  if (!entry.ended) return texts::StateInterrupted();
  if (*entry.ended == "finished") return texts::StateFinished();
  if (*entry.ended == "failed") return texts::StateFailed();
  if (*entry.ended == "rolled-back") return texts::StateRolledBack();
  return *entry.ended;
}

// The undo's own journal says it finished; where it cannot (what it kept
// or its last records not on the disk), the undo ends as failed, said why.
bool EndOwnJournal(journal::RunJournal& own) {
  try {
    own.End("finished");
    return true;
  } catch (const Exception& failure) {
    Complain(messages::FailureText(failure));
    EndFailed(own);
    return false;
  }
}

// Why an undo could not be made, in the words of an undo.
void ComplainOfUndo(const Exception& failure, const Options& options) {
  if (failure.Kind() == FailureKind::Open && failure.Path() == journal::RunsFolderPath()) {
    Complain(texts::NoKeptRunLeft());
  } else if (failure.Reason() == Why::RunInUse) {
    Complain(texts::RunGoingOn(failure.Other()));
  } else if (failure.Kind() == FailureKind::Open && failure.Reason() == Why::Unspecified) {
    Complain(texts::NoSuchKeptRun(ShellQuote(options.undo_run)));
  } else {
    Complain(messages::FailureText(failure));
  }
}

}  // namespace

int UndoCommand(const Options& options) {
  const UndoSettings settings = ReadUndoSettings();
  const bool dry_run = options.dry_run;
  std::unique_ptr<journal::RunJournal> own;
  UndoRequest request;
  request.mode = dry_run ? RunMode::DryRun : RunMode::Rewrite;
  PrintedUndo printed(dry_run);
  UndoTotals totals;
  try {
    request.run = RunToUndo(options.undo_run);
    if (!dry_run && settings.undo && !options.no_undo) {
      journal::RunHeader header;
      header.undoes = request.run;
      own = journal::RunJournal::Begin(header, settings.journal);
      request.journal = own.get();
    }
    totals = UndoRun(request, printed);
  } catch (const Exception& failure) {
    // An undo that could not begin leaves nothing behind; one that failed
    // after it put files back keeps what it displaced, as a run does.
    std::vector<std::string> notes;
    if (own) {
      EndFailed(*own);
      notes = CloseJournal(std::move(own), RunEnd::Failed, settings);
    }
    ComplainOfUndo(failure, options);
    for (const std::string& note : notes) Complain(note);
    return 1;
  }
  const bool finished = !own || EndOwnJournal(*own);
  std::vector<std::string> notes;
  if (own) {
    notes = CloseJournal(std::move(own), finished ? RunEnd::Finished : RunEnd::Failed, settings);
  }
  Print(texts::PutBackAndRefused(dry_run, std::to_string(totals.restored), std::to_string(totals.refused)));
  for (const std::string& note : notes) Complain(note);
  return finished && totals.refused == 0 && totals.left_behind == 0 ? 0 : 1;
}

int ListRunsCommand() {
  const UniqueFd runs = journal::OpenRunsFolderIfAny();
  if (!runs.Valid()) return 0;
  const std::vector<std::string> ids = journal::RunIds(runs.Get());
  if (!ids.empty()) Print(texts::RunListHeading());
  for (const std::string& id : ids) {
    const UniqueFd entry(::openat(runs.Get(), id.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    journal::RunEntry read;
    if (!entry.Valid() || !journal::ReadRunEntry(entry.Get(), id, read)) continue;
    const std::string what = WhatItDid(read);
    Print(id + "\t" + LocalTime(read.started) + "\t" + std::to_string(SavedCount(read, entry.Get())) + "\t" +
          std::to_string(StillUndoable(read, entry.Get())) + "\t" +
          StateOf(read, journal::EntryInUse(runs.Get(), id)) + "\t" + what + "\n");
  }
  return 0;
}

int ForgetCommand(const Options& options) {
  const UniqueFd runs = journal::OpenRunsFolderIfAny();
  std::vector<std::string> ids = runs.Valid() ? journal::RunIds(runs.Get()) : std::vector<std::string>{};
  if (options.forget != "all") {
    if (std::find(ids.begin(), ids.end(), options.forget) == ids.end()) {
      Complain(texts::NoSuchKeptRun(ShellQuote(options.forget)));
      return 1;
    }
    ids = {options.forget};
  }
  int status = 0;
  for (const std::string& id : ids) {
    if (journal::EntryInUse(runs.Get(), id)) {
      Complain(texts::RunGoingOn(id));
      status = 1;
      continue;
    }
    std::vector<std::string> not_mounted;
    if (!journal::RemoveEntry(runs.Get(), id, &not_mounted)) {
      Complain(texts::CannotRemoveRun(id));
      status = 1;
      continue;
    }
    Print(texts::ForgotRun(id));
    for (const std::string& top : not_mounted) Complain(texts::KeptFilesWaitForMount(id, ShellQuote(top)));
  }
  // What an earlier removal left, waiting for a file system to be mounted
  // again, goes now if it can.
  if (runs.Valid()) (void)journal::RemovePruned(runs.Get());
  return status;
}

void RemovePrunedInBackground() {
  const pid_t child = ::fork();
  if (child < 0) {
    (void)journal::RemovePruned(journal::OpenRunsFolder().Get());
    return;
  }
  if (child > 0) {
    (void)::waitpid(child, nullptr, 0);
    return;
  }
  // The child leaves at once; its child, adopted by init, does the work,
  // holding none of the caller's pipes or terminal open.
  if (::fork() != 0) ::_exit(0);
  // It holds nothing of the run's: no lock, no file, no pipe.
  (void)::close_range(0, ~0U, 0);
  const int null = ::open("/dev/null", O_RDWR);
  for (int fd = 0; fd <= 2; ++fd) {
    if (fd != null) (void)::dup2(null, fd);
  }
  (void)::setsid();
  (void)::setpriority(PRIO_PROCESS, 0, 19);
  constexpr int kIoprioWhoProcess = 1;
  constexpr int kIoprioIdle = 3 << 13;
  (void)::syscall(SYS_ioprio_set, kIoprioWhoProcess, 0, kIoprioIdle);
  try {
    (void)journal::RemovePruned(journal::OpenRunsFolder().Get());
  } catch (...) {
  }
  ::_exit(0);
}

void FinishInterruptedRollbacksSaying() {
  RollbackNote note;
  (void)FinishInterruptedRollbacks(note);
}

}  // namespace okikae::cli
