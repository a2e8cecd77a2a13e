/*
 * Translates message identifiers with Tr when called and lets Format fill their %s places, in
 * order, with text the caller has already quoted or written out. The literals stand directly
 * inside Tr or Msgid because xgettext gathers them by those keywords; one moved into a variable
 * would drop out of the catalogue. The folder failures at the end differ: they hand back
 * identifiers still to be translated and filled.
 */
#include "messages/kept_run_texts.h"

#include "messages/catalogue.h"

namespace okikae::messages::texts {

// A phrase without a line end, unlike the texts below that close with \n and are whole lines.
std::string UndoOf(std::string_view run) { return Format(Tr("undo of %s"), {run}); }
// Each branch has its own Tr around a whole sentence, so both reach the catalogue; both take the
// same values in the same order.
std::string UndoingRun(bool dry_run, std::string_view run, std::string_view what_it_did) {
  return Format(dry_run ? Tr("would undo run %s (%s)\n") : Tr("undoing run %s (%s)\n"), {run, what_it_did});
}
std::string PutBack(bool dry_run, std::string_view quoted_path) {
  return Format(dry_run ? Tr("would put back %s\n") : Tr("put back %s\n"), {quoted_path});
}
// For "3" and "1" this reads "3 put back, 1 refused", or "3 would be put back, 1 refused" in a dry
// run.
std::string PutBackAndRefused(bool dry_run, std::string_view put_back, std::string_view refused) {
  return Format(dry_run ? Tr("%s would be put back, %s refused\n") : Tr("%s put back, %s refused\n"),
                {put_back, refused});
}
std::string RollingBackFirst(std::string_view run) {
  // The two pieces join into one identifier, so the space after "back" belongs to it; changing it
  // would lose the translation.
  return Format(Tr("run %s was to go all or nothing and did not end; its files are put back "
                   "first"),
                {run});
}
std::string NoKeptRunLeft() { return Tr("no kept run has a file left to put back"); }
std::string RunGoingOn(std::string_view run) { return Format(Tr("run %s is still going on"), {run}); }
std::string NoSuchKeptRun(std::string_view quoted_run) {
  return Format(Tr("no such kept run: %s"), {quoted_run});
}

// Five tabs part six columns, and a translation has to keep them all.
std::string RunListHeading() { return Tr("RUN\tSTARTED\tFILES\tUNDOABLE\tSTATE\tSEARCH -> REPLACEMENT\n"); }
std::string StateGoingOn() { return Tr("going on"); }
std::string StateInterrupted() { return Tr("interrupted"); }
std::string StateFinished() { return Tr("finished"); }
std::string StateFailed() { return Tr("failed"); }
std::string StateRolledBack() { return Tr("rolled back"); }

std::string CannotRemoveRun(std::string_view run) { return Format(Tr("cannot remove run %s"), {run}); }
std::string ForgotRun(std::string_view run) { return Format(Tr("forgot run %s\n"), {run}); }

// The count stands in brackets after the sentence, so "1" and "12" both read well without a plural
// form.
std::string AllPutBack(std::string_view count) {
  return Format(Tr("every file this run had rewritten was put back (%s)"), {count});
}
std::string SomeNotPutBack(std::string_view put_back, std::string_view not_put_back) {
  return Format(Tr("%s files this run had rewritten were put back, %s could not be: "
                   "see okikae-cli --list-runs"),
                {put_back, not_put_back});
}

std::string TooLargeToUndo(std::string_view quoted_path) {
  return Format(Tr("file %s cannot be undone: it is larger than the copy limit"), {quoted_path});
}
std::string BelowFloorToUndo(std::string_view quoted_path) {
  return Format(Tr("file %s cannot be undone: keeping its old content would take its file "
                   "system below the free-space floor"),
                {quoted_path});
}
std::string NotKeptToUndo(std::string_view quoted_path) {
  return Format(Tr("file %s cannot be undone: its old content could not be kept"), {quoted_path});
}
std::string MoreNotUndoable(std::string_view count) {
  return Format(Tr("and %s more files cannot be undone"), {count});
}
// The values follow the order of the places: the run, the folder, then the reason after the colon.
std::string CannotRemoveRunFrom(std::string_view run, std::string_view quoted_folder, std::string_view why) {
  return Format(Tr("cannot remove run %s from %s: %s"), {run, quoted_folder, why});
}

// The reason lands inside the brackets, so the four KeepFolder reasons below are bare clauses
// without a capital or a full stop.
std::string KeepFolderRefused(std::string_view quoted_folder, std::string_view why) {
  return Format(Tr("old files cannot be kept in %s (%s): those of its file system were copied "
                   "into the state folder"),
                {quoted_folder, why});
}
std::string KeepFolderNotAFolder() { return Tr("a link or another kind of file holds its name"); }
std::string KeepFolderNotOwn() { return Tr("it belongs to another user"); }
std::string KeepFolderOpen() { return Tr("others may use it"); }
std::string KeepFolderOtherMount() { return Tr("another mount sits on it"); }
std::string KeptFilesWaitForMount(std::string_view run, std::string_view quoted_top) {
  return Format(Tr("run %s keeps old files on %s, which is not mounted now: they are removed "
                   "the next time it is"),
                {run, quoted_top});
}

// Msgid only marks the literals for xgettext. The first form has two places and the second one, so
// the values must match the form chosen: giving the folder to the second would print it where the
// reason belongs.
RunsFolderTexts CannotKeepRun() {
  return {Msgid("cannot keep this run for --undo in %s: %s"), Msgid("cannot keep this run for --undo: %s")};
}
RunsFolderTexts CannotGoAllOrNothing() {
  return {Msgid("cannot go all or nothing: no journal can be kept in %s: %s"),
          Msgid("cannot go all or nothing: no journal can be kept: %s")};
}
RunsFolderTexts CannotPrune() {
  return {Msgid("cannot prune the kept runs in %s: %s"), Msgid("cannot prune the kept runs: %s")};
}

}  // namespace okikae::messages::texts
