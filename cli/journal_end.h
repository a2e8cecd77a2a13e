#pragma once
// What the user hears of the journal a run or an undo kept, once it has
// ended (journal/run_lifecycle.h): the files that cannot be undone, and an
// entry or a pruning that failed.
#include <memory>
#include <string>
#include <vector>

#include "cli/undo_settings.h"
#include "failures/failures.h"
#include "journal/records.h"
#include "journal/run_journal.h"
#include "messages/kept_run_texts.h"

namespace okikae::cli {

// Closes the journal under the user's settings (journal::CloseRun): what
// the user should be told of it, the files that cannot be undone and a
// pruning that failed.
std::vector<std::string> CloseJournal(std::unique_ptr<journal::RunJournal> kept, journal::RunEnd end,
                                      const UndoSettings& settings);

// What a failure of the runs folder keeps from being done with it
// (`what.in_folder`: %s the folder, then the reason), said in its words, not
// in those of a file's save; `what.alone` where there is no state folder to
// name.
std::string RunsFolderFailure(const messages::texts::RunsFolderTexts& what, const Exception& failure);

}  // namespace okikae::cli
