#pragma once
// What okikae-cli says of the runs it keeps for --undo: the undo, the list
// of kept runs, --forget, and the notes at the end of a run's journal. Each
// text is a function that translates it when it is said.
#include <string>
#include <string_view>

namespace okikae::messages::texts {

// The undo. `dry_run` chooses the words of -n.
std::string UndoOf(std::string_view run);
std::string UndoingRun(bool dry_run, std::string_view run, std::string_view what_it_did);
std::string PutBack(bool dry_run, std::string_view quoted_path);
std::string PutBackAndRefused(bool dry_run, std::string_view put_back, std::string_view refused);
std::string RollingBackFirst(std::string_view run);
std::string NoKeptRunLeft();
std::string RunGoingOn(std::string_view run);
std::string NoSuchKeptRun(std::string_view quoted_run);

// --list-runs: its heading and a run's state, in a word.
std::string RunListHeading();
std::string StateGoingOn();
std::string StateInterrupted();
std::string StateFinished();
std::string StateFailed();
std::string StateRolledBack();

// --forget.
std::string CannotRemoveRun(std::string_view run);
std::string ForgotRun(std::string_view run);

// A run going all or nothing that failed, and what it put back.
std::string AllPutBack(std::string_view count);
std::string SomeNotPutBack(std::string_view put_back, std::string_view not_put_back);

// What the end of a run's journal tells: files it could not keep, and the
// runs folder failing.
std::string TooLargeToUndo(std::string_view quoted_path);
std::string BelowFloorToUndo(std::string_view quoted_path);
std::string NotKeptToUndo(std::string_view quoted_path);
std::string MoreNotUndoable(std::string_view count);
std::string CannotRemoveRunFrom(std::string_view run, std::string_view quoted_folder, std::string_view why);
// A keep folder at a mount's top that the run could not keep old files in,
// and why (a reason below, or the system's).
std::string KeepFolderRefused(std::string_view quoted_folder, std::string_view why);
std::string KeepFolderNotAFolder();
std::string KeepFolderNotOwn();
std::string KeepFolderOpen();
std::string KeepFolderOtherMount();
// A run removed while the file system where it keeps old files is not
// mounted.
std::string KeptFilesWaitForMount(std::string_view run, std::string_view quoted_top);

// A failure of the runs folder, told with the folder or, where no state
// folder is known, without it; both untranslated, with "%s"s to fill.
struct RunsFolderTexts {
  const char* in_folder;  // the folder, then the reason
  const char* alone;      // the reason
};
RunsFolderTexts CannotKeepRun();
// A run that is to go all or nothing goes not at all without its journal.
RunsFolderTexts CannotGoAllOrNothing();
RunsFolderTexts CannotPrune();

}  // namespace okikae::messages::texts
