/*
 * Maps failure kinds and their more exact causes to message texts. WordsOf pairs a Japanese text
 * with an English one for a FailureKind, ExplanationOf gives a whole English sentence for a Why,
 * and ReasonAloneOf gives just the cause for the few that concern the state folder. Msgid returns
 * its argument unchanged, so the English texts leave here untranslated and with their %s unfilled;
 * both steps are left to the caller.
 */
#include "messages/failure_catalogue.h"

#include "messages/catalogue.h"

namespace okikae::messages {

// The switch has no default label, so a compiler that warns about unhandled enumerators can point
// out a new FailureKind. The two texts of a kind need not have the same number of %s, so arguments
// that fit one may not fit the other.
FailureWords WordsOf(FailureKind kind) {
  switch (kind) {
    case FailureKind::Open: return {"ファイル %s は開けません", Msgid("cannot open file %s")};
    case FailureKind::Create: return {"ファイル %s を作成できません", Msgid("cannot create file %s")};
    case FailureKind::Changed:
      return {"ファイル %s は読み込み後に変更されました",
              Msgid("file %s changed since it was loaded; nothing was written to it")};
    case FailureKind::Write:
      // The one kind with a third text, which names no file. The Japanese text has no %s either,
      // while the English one beside it takes the file.
      return {"ストリームへの書き込みエラー", Msgid("cannot write file %s"), Msgid("write error")};
    case FailureKind::ReadHoldsNul:
      return {"ファイル %s は NUL バイトを含むため読み込めません",
              Msgid("cannot read file %s: it holds a NUL byte")};
    case FailureKind::ReadTooLarge:
      return {"ファイル %s は 2 GiB 以上あるため読み込めません",
              Msgid("cannot read file %s: it is 2 GiB or larger")};
    case FailureKind::ReadShort:
      return {"ファイル %s を最後まで読み込めません", Msgid("cannot read file %s to its end")};
    case FailureKind::Backup:
      // The Japanese text has two places to fill, the English one only the first.
      return {"バックアップ %s を作成できません (%s)", Msgid("cannot create backup %s")};
    case FailureKind::BackupOverlap:
      // Both texts take the file being backed up first and the listed file second.
      return {"ファイル %s のバックアップは一覧のファイル %s と同じファイルです",
              Msgid("the backup of file %s would replace the listed file %s")};
    case FailureKind::TextTooLarge:
      return {"文字列の大きさが メモ の制限を越えました",
              Msgid("the text is larger than a text box can hold")};
    case FailureKind::OutOfMemory: return {"メモリが足りません", Msgid("out of memory")};
    case FailureKind::OutOfResources:
      return {"行を挿入できません", Msgid("cannot add an entry to the list")};
  }
  // Reached only by a value outside the cases above; the caller then gets empty texts, not null
  // ones.
  return {"", ""};
}

// Where a sentence has two %s, the first is the file and the second what the cause is about: a
// copy, a folder, a journal or a run. Format fills them in order, so a translation has to keep
// that order. A null result means there is nothing more exact to say, and has to be tested for
// before the text is used.
const char* ExplanationOf(Why why) {
  switch (why) {
    case Why::Unspecified: return nullptr;
    case Why::IsFifo: return Msgid("cannot open file %s: it is a FIFO, not a regular file");
    case Why::IsSocket: return Msgid("cannot open file %s: it is a socket, not a regular file");
    case Why::IsDevice: return Msgid("cannot open file %s: it is a device, not a regular file");
    case Why::FolderNotFound:
      return Msgid("cannot open file %s: the folder that holds it could not be found again");
    case Why::InUse: return Msgid("cannot rewrite file %s in place: another program has it open");
    case Why::WrittenMeanwhile:
      return Msgid("another program wrote to file %s, or opened it to write, while it was "
                   "rewritten in place; its old content is kept in %s");
    case Why::CopyKept:
      return Msgid("cannot write file %s nor put its old content back; the old content is kept "
                   "in %s");
    // The three leftover cases differ in their advice. Here the copy can simply go back over the
    // file; when the file has changed since, that would overwrite the newer content, and when the
    // copy cannot be matched to the file, the user has to judge first.
    case Why::LeftoverCopy:
      return Msgid("file %s was left unfinished by an earlier run; its old content is in %s: "
                   "copy it back over the file, or remove it, then run again");
    case Why::LeftoverCopyChanged:
      return Msgid("file %s was left unfinished by an earlier run and has changed since; the "
                   "old content that run kept is in %s: it is not put back, so look at both "
                   "before you copy anything, then remove the copy and run again");
    case Why::LeftoverCopyUnrecorded:
      return Msgid("file %s may have been left unfinished by an earlier version of okikae, "
                   "whose copy %s does not tell whether it is this file's; the copy is kept "
                   "where it is: if it is, copy it back over the file by hand, then remove it "
                   "and its .path and run again");
    case Why::StateFolderNotOwn:
      return Msgid("cannot save file %s in place: the state folder %s is another user's");
    case Why::StateFolderOpen:
      return Msgid("cannot save file %s in place: the state folder %s is open to other users "
                   "(make it yours alone: chmod 700)");
    case Why::StateFolderNotFolder:
      return Msgid("cannot save file %s in place: the state folder %s is a link or a file, "
                   "not a folder");
    case Why::StateFolderUnusable:
      return Msgid("cannot save file %s in place: the state folder %s cannot hold a copy of it");
    // Unlike the other state folder causes, this one has no folder to name and takes the file
    // alone.
    case Why::NoStateFolder:
      return Msgid("cannot save file %s in place: no state folder is known (set XDG_STATE_HOME "
                   "or HOME)");
    // In this case and the next two the save itself succeeded and only the cleanup failed, so the
    // sentence says so first and then names what is left over.
    case Why::OldFileLeft:
      return Msgid("file %s was saved, but its old content could not be removed and is left "
                   "beside it as %s");
    case Why::CopyLeft:
      return Msgid("file %s was saved, but the copy of its old content could not be removed: "
                   "remove %s");
    case Why::CopyPathLeft:
      return Msgid("file %s was saved, but the file that named it beside the copy of its old "
                   "content could not be removed: remove %s");
    case Why::JournalUnwritable:
      return Msgid("file %s was not rewritten: the run's journal %s cannot be written");
    case Why::NotFlushed: return Msgid("cannot flush the file system of %s to the disk");
    // For the causes about putting a file back, the second %s is a run, not a path.
    case Why::ChangedSinceRun:
      return Msgid("file %s changed since run %s rewrote it; it was not put back");
    case Why::NotKept:
      return Msgid("file %s cannot be put back: run %s kept no old content of it");
    case Why::AlreadyUndone:
      return Msgid("file %s was put back already, by run %s");
    case Why::RunInUse:
      return Msgid("file %s was not put back: run %s is still going on");
    case Why::ReadOnly:
      return Msgid("cannot create file %s: it is read-only (its mode lets nobody write it); make "
                   "it writable (chmod u+w) to replace it");
    case Why::NotReplaceable:
      return Msgid("cannot create file %s: it is not a file that can be replaced (the kernel "
                   "makes it up as it is read, as on /proc and /sys)");
    case Why::ListLineHoldsNul:
      return Msgid("cannot read file %s: a line of the list holds a NUL byte (is -0 missing?)");
    case Why::ListEntryEmpty:
      return Msgid("cannot read file %s: an entry of the NUL-separated list is empty");
    case Why::ListEntryTooLong:
      return Msgid("cannot read file %s: an entry of the list is longer than any path can be");
    case Why::InputIsOutput: return Msgid("input file %s is output file");
    case Why::SearchTextFile:
      return Msgid("file %s was not rewritten: it is the file the search text was read from");
    case Why::ReplacementTextFile:
      return Msgid("file %s was not rewritten: it is the file the replacement text was read "
                   "from");
    case Why::KeptOldContents:
      return Msgid("file %s was not rewritten: it lies within %s, where this program keeps "
                   "old contents to undo runs by");
    case Why::NoFullPath:
      return Msgid("file %s was not rewritten: the run's journal cannot record its full path");
  }
  // The same answer as for Unspecified, so a value without a case reads as one with no
  // explanation.
  return nullptr;
}

// The cause without "cannot save file %s in place", for use where no single file is concerned. The
// first %s is therefore the folder, not the file, and NoStateFolder takes no argument at all, so
// the arguments prepared for ExplanationOf do not fit here.
const char* ReasonAloneOf(Why why) {
  switch (why) {
    case Why::StateFolderNotOwn: return Msgid("the state folder %s is another user's");
    case Why::StateFolderOpen:
      return Msgid("the state folder %s is open to other users (make it yours alone: chmod 700)");
    case Why::StateFolderNotFolder:
      return Msgid("the state folder %s is a link or a file, not a folder");
    case Why::StateFolderUnusable: return Msgid("the state folder %s cannot be used");
    case Why::NoStateFolder:
      return Msgid("no state folder is known (set XDG_STATE_HOME or HOME)");
    // Because of this default, a new Why about the state folder yields null here without a
    // compiler warning about a missing case, until it is given its own text above.
    default: return nullptr;
  }
}

}  // namespace okikae::messages
