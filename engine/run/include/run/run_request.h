#pragma once
// What one batch run is asked to do, as values: which files, which text to
// replace by which, whether backups come first, whether anything is written
// at all, and how the texts' bytes form characters. Neither program's controls appear here; each builds a
// request from its own.
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "text/text.h"
#include "text/text_model.h"

namespace okikae {

// The paths of a run, in list order, each a path's bytes exactly as the file
// system has them.
class PathSequence {
 public:
  virtual ~PathSequence() = default;
  // The next path, or nullopt once every path was given.
  virtual std::optional<std::string> Next() = 0;
  // How many paths there are in all, when that is known before they are
  // read (a list read as the run goes is counted only at its end).
  virtual std::optional<std::size_t> Count() const { return std::nullopt; }
};

// Paths already held in order.
class PathsInOrder : public PathSequence {
 public:
  explicit PathsInOrder(std::vector<std::string> paths) : paths_(std::move(paths)) {}
  std::optional<std::string> Next() override {
    if (next_ == paths_.size()) return std::nullopt;
    return std::move(paths_[next_++]);
  }
  std::optional<std::size_t> Count() const override { return paths_.size(); }

 private:
  std::vector<std::string> paths_;
  std::size_t next_ = 0;
};

// A dry run loads and replaces every file exactly as a run does, but makes no
// backup and writes nothing.
enum class RunMode { Rewrite, DryRun };

// Whole: each file's text and result are held in memory and shown to the
// observer (for a program that shows them; a text must be below 2 GiB). Streamed:
// each file's new content is made from the old one piece by piece, straight
// into the new file, and the observer is told only what changed; any size
// goes, in memory that does not grow with the file.
enum class TextFlow { Whole, Streamed };

struct RunRequest {
  PathSequence& paths;
  Text search;
  Text replacement;
  bool backups = false;  // every file copied to its backup before the first rewrite
  RunMode mode = RunMode::Rewrite;
  // Which bytes begin a two-byte character in the files and the patterns.
  TextModel text_model;
  TextFlow text_flow = TextFlow::Whole;
};

}  // namespace okikae
