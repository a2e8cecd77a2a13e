/*
 * Takes one file from loading through replacement to a prepared save, with all state kept in a
 * FileAtHand. LoadInto comes first, then ReplaceIn, then PrepareSaveOf, and each relies on what
 * the one before left there. A whole-text run holds the old and new text in memory, while a
 * streamed run computes the new content as it is written out.
 */
#include "run/file_at_hand.h"

#include "files/text_load.h"
#include "text/replace_rule.h"

namespace okikae {

namespace {

// Loading only ever lengthens a text (a lone LF or CR becomes CR LF), so a
// loaded text of another size than the file had its line breaks changed.
void ReplaceInWholeText(FileAtHand& f, const FileSteps& steps) {
  f.replacements = 0;
  f.result = ReplaceAllText(steps.model, f.loaded, steps.search, steps.replacement,
                            &f.replacements);
  f.line_breaks_changed = static_cast<std::uint64_t>(f.loaded_size) != f.loaded.size();
  // Each lone break adds one byte, so the growth is the count: "a\nb" is 3 bytes on disk and 4
  // loaded, giving 1.
  f.line_breaks_changed_count = f.loaded.size() - static_cast<std::uint64_t>(f.loaded_size);
  // The result is compared with the loaded text, not the file, so changed line breaks must count
  // by themselves even with no replacement.
  f.content_changed = f.line_breaks_changed || *f.result != f.loaded;
}

void ReplaceStreamed(FileAtHand& f, const FileSteps& steps, const PieceBuffer& buffer,
                     ReplacedContent::PieceRead on_read, TextSink* shown) {
  ReplacedContent& content =
      f.streamed.emplace(steps.model, steps.search, steps.replacement, buffer, std::move(on_read));
  if (steps.mode == RunMode::DryRun) {
    FileBytes bytes(f.file->file.Get());
    CountingSink counted;
    content.WriteTo(OldBytes{bytes, static_cast<std::uint64_t>(f.loaded_size), f.path},
                    shown ? *shown : counted);
  } else {
    // Needs f.streamed already set, as that is how PrepareSaveOf picks the content to write.
    PrepareSaveOf(f, steps);
  }
  // Read only now, since the counts come from the pass over the content made above.
  f.replacements = content.Occurrences();
  f.line_breaks_changed = content.LineBreaksChanged();
  f.line_breaks_changed_count = content.LineBreaksChangedCount();
  f.content_changed = content.ContentChanged();
}

}  // namespace

void LoadInto(FileAtHand& at_hand, const std::string& path, const FileSteps& steps,
              const RunGuards& guards, LoadLock lock) {
  LoadInto(at_hand, FindTextFile(path, guards), steps, lock);
}

void LoadInto(FileAtHand& at_hand, FoundFile found, const FileSteps& steps, LoadLock lock) {
  // Copied before found is moved from below.
  at_hand.path = found.loaded.path;
  if (steps.flow == TextFlow::Streamed) {
    at_hand.file.emplace(OpenFoundFile(std::move(found), lock));
  } else {
    LoadedText loaded = LoadFoundFile(std::move(found), steps.model, lock);
    at_hand.loaded = std::move(loaded.text);
    at_hand.file.emplace(std::move(loaded.file));
  }
  at_hand.loaded_size = at_hand.file->seen.st_size;
}

void ReplaceIn(FileAtHand& at_hand, const FileSteps& steps, const PieceBuffer& buffer,
               ReplacedContent::PieceRead on_read, TextSink* shown) {
  if (steps.flow == TextFlow::Streamed) {
    ReplaceStreamed(at_hand, steps, buffer, std::move(on_read), shown);
  } else {
    ReplaceInWholeText(at_hand, steps);
  }
  // Stays false if the replacement throws.
  at_hand.replaced = true;
}

void ReplayNewContent(const FileAtHand& at_hand, const FileSteps& steps, const PieceBuffer& buffer,
                      TextSink& shown, ReplacedContent::PieceRead on_read) {
  // A content of its own: the one the save writes keeps its counts and,
  // in place, the buffer it is to be written through.
  ReplacedContent again(steps.model, steps.search, steps.replacement, buffer, std::move(on_read));
  // A dry run holds the loaded file; a real one, its prepared save.
  const LoadedFile& file = at_hand.save ? at_hand.save->File() : *at_hand.file;
  FileBytes bytes(file.file.Get());
  const auto size = static_cast<std::uint64_t>(file.seen.st_size);
  again.WriteTo(OldBytes{bytes, size, at_hand.path}, shown);
}

void PrepareSaveOf(FileAtHand& at_hand, const FileSteps& steps) {
  // Streamed rewrites arrive here already prepared by ReplaceIn. Returning also skips the journal,
  // so a save prepared with a null journal needs its own call to KeepOldContentOf.
  if (at_hand.save) return;
  if (at_hand.streamed) {
    at_hand.save.emplace(PrepareSave(std::move(*at_hand.file), *at_hand.streamed));
  } else {
    at_hand.save.emplace(PrepareSave(std::move(*at_hand.file), *at_hand.result));
  }
  // The loaded file has moved into the save; ReplayNewContent reads it from there.
  at_hand.file.reset();
  KeepOldContentOf(at_hand, steps);
}

void KeepOldContentOf(FileAtHand& at_hand, const FileSteps& steps) {
  if (!steps.journal || at_hand.recorded) return;
  PreparedSave& save = *at_hand.save;
  save.KeepOldContentWith(steps.journal->KeeperFor(save.File(), save.Replacement()));
  // Set last, so a throw above leaves the entry unrecorded.
  at_hand.recorded = true;
}

}  // namespace okikae
