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
#include "files/run_guards.h"
#include "text/text.h"
#include "text/text_model.h"
#include "files/text_save.h"

namespace okikae {

struct FileAtHand {
  FileAtHand() = default;
  // A prepared save may write `result` in place: the file stays where it is.
  FileAtHand(const FileAtHand&) = delete;
  FileAtHand& operator=(const FileAtHand&) = delete;

  std::string path;       // as listed
  Text loaded;            // the file's text, line breaks made CR LF
  off_t loaded_size = 0;  // the file's size when it was read
  std::optional<LoadedFile> file;  // held from the load until the save is prepared
  std::optional<Text> result;      // once replaced
  std::size_t replacements = 0;
  std::optional<PreparedSave> save;  // once prepared
};

// Loads the file at `path` into `at_hand`, as LoadTextFile does.
void LoadInto(FileAtHand& at_hand, const std::string& path, const TextModel& model,
              const RunGuards& guards);
// Replaces every match in the loaded text.
void ReplaceIn(FileAtHand& at_hand, const TextModel& model, TextView search, TextView replacement);
// Prepares the save of the result over the loaded file, as PrepareSave does.
void PrepareSaveOf(FileAtHand& at_hand);

}  // namespace okikae
