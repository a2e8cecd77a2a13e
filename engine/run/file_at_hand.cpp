#include "run/file_at_hand.h"

#include "text/replace_rule.h"
#include "files/text_load.h"

namespace okikae {

void LoadInto(FileAtHand& at_hand, const std::string& path, const TextModel& model,
              const RunGuards& guards) {
  LoadedText loaded = LoadTextFile(path, model, guards);
  at_hand.path = path;
  at_hand.loaded = std::move(loaded.text);
  at_hand.loaded_size = loaded.file.seen.st_size;
  at_hand.file.emplace(std::move(loaded.file));
}

void ReplaceIn(FileAtHand& at_hand, const TextModel& model, TextView search, TextView replacement) {
  at_hand.replacements = 0;
  at_hand.result =
      ReplaceAllText(model, at_hand.loaded, search, replacement, &at_hand.replacements);
}

void PrepareSaveOf(FileAtHand& at_hand) {
  at_hand.save.emplace(PrepareSave(std::move(*at_hand.file), *at_hand.result));
  at_hand.file.reset();
}

}  // namespace okikae
