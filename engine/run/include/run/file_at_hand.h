#pragma once
// One file of a run on its way from load to save, made ready in steps: the
// worker that runs ahead takes it through all of them, the run itself only
// as far as its turn needs (batch_run.cpp), so that one body of code
// handles a file whichever thread made it ready.
#include <sys/types.h>

#include <cstddef>
#include <optional>
#include <string>

#include "files/loaded_file.h"
#include "files/old_bytes.h"
#include "files/run_guards.h"
#include "files/text_load.h"
#include "files/text_save.h"
#include "run/replaced_content.h"
#include "run/run_request.h"
#include "text/text.h"
#include "text/text_model.h"

namespace okikae {

// What is done to every file of a run; the texts and the model outlive it.
struct FileSteps {
  TextView search;
  TextView replacement;
  const TextModel& model;
  TextFlow flow;
  RunMode mode;
  journal::RunJournal* journal = nullptr;  // keeps each file's old content when set
};

struct FileAtHand {
  FileAtHand() = default;
  // A prepared save may write the result in place: the file stays where it is.
  FileAtHand(const FileAtHand&) = delete;
  FileAtHand& operator=(const FileAtHand&) = delete;

  std::string path;       // as listed
  off_t loaded_size = 0;  // the file's size when it was found
  std::optional<LoadedFile> file;  // held from the load until the save is prepared

  // Whole texts: the file's text, line breaks made CR LF, and the result.
  Text loaded;
  std::optional<Text> result;
  // Streamed: the new content, made as the save is prepared.
  std::optional<ReplacedContent> streamed;

  // Once replaced: what replacing did.
  bool replaced = false;
  std::size_t replacements = 0;
  bool line_breaks_changed = false;  // a line break other than CR LF was made CR LF
  std::uint64_t line_breaks_changed_count = 0;
  bool content_changed = false;      // the new bytes differ from the loaded ones

  std::optional<PreparedSave> save;  // once prepared
  bool recorded = false;             // the journal has the file's record
};

// Finds the file at `path` and holds it; with whole texts, reads its text
// as LoadTextFile does.
void LoadInto(FileAtHand& at_hand, const std::string& path, const FileSteps& steps,
              const RunGuards& guards, LoadLock lock = LoadLock::Shared);
// The same for a file found already (FindTextFile).
void LoadInto(FileAtHand& at_hand, FoundFile found, const FileSteps& steps, LoadLock lock);
// Replaces every match. With whole texts, in the loaded text. Streamed, the
// new content is made from the file through `buffer` as it is read: in a
// dry run only counted, else written to the save's new file, which makes
// the save ready too (PrepareSaveOf). `on_read` is told how far the reading
// has come. A streamed dry run writes the new content to `shown` when it is
// not null.
void ReplaceIn(FileAtHand& at_hand, const FileSteps& steps, const PieceBuffer& buffer,
               ReplacedContent::PieceRead on_read = {}, TextSink* shown = nullptr);
// Streamed, once the save is prepared and before it is put in place (or in
// a dry run, once replaced): the
// new content made once more, through `buffer`, from the old content the
// loaded file still holds, and written to `shown` alone; `on_read` is told
// how far the reading has come. Throws what the first making would have
// (EFChangedError for a file no longer of its loaded size, EFReadError).
void ReplayNewContent(const FileAtHand& at_hand, const FileSteps& steps, const PieceBuffer& buffer,
                      TextSink& shown, ReplacedContent::PieceRead on_read = {});
// Prepares the save of the result over the loaded file, as PrepareSave does,
// unless it is ready already.
// With a journal, the file's record is written as the save is made ready.
void PrepareSaveOf(FileAtHand& at_hand, const FileSteps& steps);
// With a journal, the record of a save prepared without one (`steps` with
// no journal), unless it has it already: for a file made ready ahead, once
// it is sure to be put in place unless the run ends first.
void KeepOldContentOf(FileAtHand& at_hand, const FileSteps& steps);

}  // namespace okikae
