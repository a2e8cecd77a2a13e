#include "cli/kept_runs.h"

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
#include "journal/run_lifecycle.h"
#include "journal/runs_folder.h"
#include "messages/failure_text.h"
#include "messages/kept_run_texts.h"
#include "messages/shell_quote.h"
#include "run/cores.h"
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

std::string LocalTime(std::int64_t seconds) {
  const auto when = static_cast<std::time_t>(seconds);
  struct tm parts {};
  ::localtime_r(&when, &parts);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &parts);
  return text;
}

std::string StateText(journal::RunState state) {
  switch (state) {
    case journal::RunState::GoingOn: return texts::StateGoingOn();
    case journal::RunState::Interrupted: return texts::StateInterrupted();
    case journal::RunState::Finished: return texts::StateFinished();
    case journal::RunState::Failed: return texts::StateFailed();
    case journal::RunState::RolledBack: return texts::StateRolledBack();
  }
  return texts::StateInterrupted();
}

// The undo's own journal says it finished; where it cannot (what it kept
// or its last records not on the disk), the undo ends as failed, said why.
bool EndOwnJournal(journal::RunJournal& own) {
  try {
    journal::FinishOrFail(own);
    return true;
  } catch (const Exception& failure) {
    Complain(messages::FailureText(failure));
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
  request.workers = options.jobs != 0 ? options.jobs : WorkersByDefault();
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
      journal::EndFailed(*own);
      notes = CloseJournal(std::move(own), journal::RunEnd::Failed, settings);
    }
    ComplainOfUndo(failure, options);
    for (const std::string& note : notes) Complain(note);
    return 1;
  }
  const bool finished = !own || EndOwnJournal(*own);
  std::vector<std::string> notes;
  if (own) {
    const journal::RunEnd end = finished ? journal::RunEnd::Finished : journal::RunEnd::Failed;
    notes = CloseJournal(std::move(own), end, settings);
  }
  Print(texts::PutBackAndRefused(dry_run, std::to_string(totals.restored), std::to_string(totals.refused)));
  for (const std::string& note : notes) Complain(note);
  return finished && totals.refused == 0 && totals.left_behind == 0 ? 0 : 1;
}

int ListRunsCommand() {
  bool first = true;
  journal::ForEachKeptRun([&](const journal::KeptRunSummary& run) {
    if (first) Print(texts::RunListHeading());
    first = false;
    Print(run.head.id + "\t" + LocalTime(run.head.started) + "\t" + std::to_string(run.rewritten) +
          "\t" + std::to_string(run.undoable) + "\t" + StateText(run.state) + "\t" +
          WhatItDid(run.head) + "\n");
  });
  return 0;
}

int ForgetCommand(const Options& options) {
  std::vector<std::string> ids = journal::KeptRunIds();
  if (options.forget != "all") ids = {options.forget};
  int status = 0;
  for (const std::string& id : ids) {
    std::vector<std::string> not_mounted;
    switch (journal::ForgetRun(id, &not_mounted)) {
      case journal::Forgotten::Yes:
        Print(texts::ForgotRun(id));
        for (const std::string& top : not_mounted) {
          Complain(texts::KeptFilesWaitForMount(id, ShellQuote(top)));
        }
        continue;
      case journal::Forgotten::NoSuchRun:
        Complain(texts::NoSuchKeptRun(ShellQuote(id)));
        break;
      case journal::Forgotten::GoingOn:
        Complain(texts::RunGoingOn(id));
        break;
      case journal::Forgotten::NotRemoved:
        Complain(texts::CannotRemoveRun(id));
        break;
    }
    status = 1;
  }
  // What an earlier removal left, waiting for a file system to be mounted
  // again, goes now if it can.
  journal::RemovePrunedNow();
  return status;
}

void RollbackNote::RunChosen(const journal::RunEntry& entry) {
  Complain(texts::RollingBackFirst(entry.id));
}

void RollbackNote::FileRefused(const std::exception& why) { Complain(messages::FailureText(why)); }

}  // namespace okikae::cli
