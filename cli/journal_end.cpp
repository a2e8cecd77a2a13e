#include "cli/journal_end.h"

#include <unistd.h>

#include <cstring>
#include <optional>

#include "failures/system_error_text.h"
#include "files/keep_folder.h"
#include "journal/run_lifecycle.h"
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

std::vector<std::string> NotKeptNotes(const journal::ClosedRun& closed) {
  std::vector<std::string> notes;
  for (const journal::KeepRefusal& refused : closed.keep_refusals) {
    const std::string folder = refused.folder.empty() ? KeepFolderName(::geteuid()) : refused.folder;
    notes.push_back(texts::KeepFolderRefused(messages::ShellQuote(folder), WhyRefused(refused)));
  }
  for (const journal::JournalFile& file : closed.not_kept) notes.push_back(NotKeptNote(file));
  if (closed.not_kept_count > closed.not_kept.size()) {
    notes.push_back(
        texts::MoreNotUndoable(std::to_string(closed.not_kept_count - closed.not_kept.size())));
  }
  return notes;
}

// What kept the entry from going (or from going whole), or the runs from
// being pruned.
std::optional<std::string> CloseFailure(const journal::ClosedRun& closed) {
  if (closed.not_removed_error != 0) {
    return texts::CannotRemoveRunFrom(closed.id, messages::ShellQuote(journal::RunsFolderPath()),
                                      std::strerror(closed.not_removed_error));
  }
  if (!closed.not_mounted.empty()) {
    return texts::KeptFilesWaitForMount(closed.id, messages::ShellQuote(closed.not_mounted.front()));
  }
  if (!closed.not_pruned) return std::nullopt;
  try {
    std::rethrow_exception(closed.not_pruned);
  } catch (const Exception& failure) {
    return RunsFolderFailure(texts::CannotPrune(), failure);
  }
}

}  // namespace

std::vector<std::string> CloseJournal(std::unique_ptr<journal::RunJournal> kept, journal::RunEnd end,
                                      const UndoSettings& settings) {
  const journal::ClosedRun closed =
      journal::CloseRun(std::move(kept), end,
                        settings.undo ? journal::KeepFinished::Yes : journal::KeepFinished::No,
                        settings.journal);
  std::vector<std::string> notes = NotKeptNotes(closed);
  if (std::optional<std::string> failed = CloseFailure(closed)) notes.push_back(std::move(*failed));
  return notes;
}

std::string RunsFolderFailure(const messages::texts::RunsFolderTexts& what, const Exception& failure) {
  const std::string why = messages::FailureReason(failure);
  if (failure.Reason() == Why::NoStateFolder) return Format(Tr(what.alone), {why});
  return Format(Tr(what.in_folder), {messages::ShellQuote(journal::RunsFolderPath()), why});
}

}  // namespace okikae::cli
