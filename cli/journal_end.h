#pragma once
// What becomes of the journal a run or an undo kept, once it has ended: the
// user hears of the files that cannot be undone, the entry goes where
// nothing in it could take a file back (or the user keeps no runs), and
// the oldest runs beyond the settings are pruned.
#include <memory>
#include <string>
#include <vector>

#include "cli/undo_settings.h"
#include "failures/failures.h"
#include "journal/run_journal.h"
#include "messages/kept_run_texts.h"

namespace okikae::cli {

// How the run that kept the journal ended.
enum class RunEnd { Finished, Failed };

// Closes the journal (its lock given back: the run is over), then removes
// its entry or prunes the others. A failure of either is no failure of the
// run and takes nothing back: it is among what the user should be told,
// which this returns, and a later run prunes again.
std::vector<std::string> CloseJournal(std::unique_ptr<journal::RunJournal> kept, RunEnd end,
                                      const UndoSettings& settings);

// The journal says the run failed, as far as it still can be written: the
// run's own failure is the one to tell.
void EndFailed(journal::RunJournal& kept);

// What a failure of the runs folder keeps from being done with it
// (`what.in_folder`: %s the folder, then the reason), said in its words, not
// in those of a file's save; `what.alone` where there is no state folder to
// name.
std::string RunsFolderFailure(const messages::texts::RunsFolderTexts& what, const Exception& failure);

}  // namespace okikae::cli
