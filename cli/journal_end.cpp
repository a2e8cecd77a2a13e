#include "cli/journal_end.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>

#include "cli/kept_runs.h"
#include "failures/system_error_text.h"
#include "files/keep_folder.h"
#include "journal/runs_folder.h"
#include "messages/catalogue.h"
#include "messages/failure_text.h"
#include "messages/kept_run_texts.h"
#include "messages/shell_quote.h"

namespace okikae::cli {

namespace {

using messages::Format;
using messages::Tr;
namespace texts = messages::texts;

std::string NotKeptNote(const journal::JournalFile& file) {
  const std::string path = messages::ShellQuote(file.path);
  if (file.not_kept_why == journal::kTooLarge)
    return texts::TooLargeToUndo(path);
  if (file.not_kept_why == journal::kBelowFloor)
    return texts::BelowFloorToUndo(path);
  return texts::NotKeptToUndo(path);
}

std::string WhyRefused(const journal::KeepRefusal& refused) {
  switch (refused.state) {
    case KeepFolderState::NotFolder: return texts::KeepFolderNotAFolder();
    case KeepFolderState::NotOwn: return texts::KeepFolderNotOwn();
    case KeepFolderState::Open: return texts::KeepFolderOpen();
    case KeepFolderState::OtherMount: return texts::KeepFolderOtherMount();
    default: return SystemErrorText(refused.error);
  }
}

std::vector<std::string> NotKeptNotes(const journal::RunJournal& kept) {
  std::vector<std::string> notes;
  for (const journal::KeepRefusal& refused : kept.KeepFolderRefusals()) {
    const std::string folder = refused.folder.empty() ? KeepFolderName(::geteuid()) : refused.folder;
    notes.push_back(texts::KeepFolderRefused(messages::ShellQuote(folder), WhyRefused(refused)));
  }
  for (const journal::JournalFile& file : kept.NotKept()) notes.push_back(NotKeptNote(file));
  if (kept.NotKeptCount() > notes.size()) {
    notes.push_back(texts::MoreNotUndoable(std::to_string(kept.NotKeptCount() - notes.size())));
  }
  return notes;
}

// Whether the run's entry goes once it has ended: where it rewrote no file
// (nothing in it could take one back: a run that failed at its first file),
// and where it finished for a user who keeps no runs (kept only to go all
// or nothing). A file saved is counted in memory; one rewritten but never
// told as saved (a failure right after its swap) only the journal knows.
bool EntryGoes(const journal::RunJournal& kept, RunEnd end, const UndoSettings& settings,
               int runs) {
  if (end == RunEnd::Finished && !settings.undo) return true;
  return kept.SavedCount() == 0 && journal::EntryRewroteNothing(runs, kept.Id());
}

// The run's own entry goes, or the oldest runs beyond the settings' limits
// are pruned (never the run's own, nor one going on).
std::optional<std::string> RemoveOrPrune(std::unique_ptr<journal::RunJournal> kept, RunEnd end,
                                         const UndoSettings& settings) {
  try {
    const UniqueFd runs = journal::OpenRunsFolder();
    const bool goes = EntryGoes(*kept, end, settings, runs.Get());
    const std::string id = kept->Id();
    kept.reset();
    std::vector<std::string> not_mounted;
    if (goes && !journal::RemoveEntry(runs.Get(), id, &not_mounted)) {
      return texts::CannotRemoveRunFrom(id, messages::ShellQuote(journal::RunsFolderPath()),
                                        std::strerror(errno));
    }
    if (!not_mounted.empty()) {
      return texts::KeptFilesWaitForMount(id, messages::ShellQuote(not_mounted.front()));
    }
    if (!goes) (void)journal::PruneRuns(runs.Get(), settings.journal, id);
    if (journal::AnyPruned(runs.Get())) RemovePrunedInBackground();
  } catch (const Exception& failure) {
    return RunsFolderFailure(texts::CannotPrune(), failure);
  }
  return std::nullopt;
}

}  // namespace

std::vector<std::string> CloseJournal(std::unique_ptr<journal::RunJournal> kept, RunEnd end,
                                      const UndoSettings& settings) {
  std::vector<std::string> notes = NotKeptNotes(*kept);
  if (std::optional<std::string> failed = RemoveOrPrune(std::move(kept), end, settings)) {
    notes.push_back(std::move(*failed));
  }
  return notes;
}

void EndFailed(journal::RunJournal& kept) {
  try {
    kept.End("failed");
  } catch (const Exception&) {
  }
}

std::string RunsFolderFailure(const messages::texts::RunsFolderTexts& what, const Exception& failure) {
  const std::string why = messages::FailureReason(failure);
  if (failure.Reason() == Why::NoStateFolder) return Format(Tr(what.alone), {why});
  return Format(Tr(what.in_folder), {messages::ShellQuote(journal::RunsFolderPath()), why});
}

}  // namespace okikae::cli
