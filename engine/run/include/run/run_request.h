#pragma once
// What one batch run is asked to do, as values: which files, which text to
// replace by which, whether backups come first, whether anything is written
// at all, and how the texts' bytes form characters. Neither program's controls appear here; each builds a
// request from its own.
#include <cstddef>
#include <exception>
#include <optional>
#include <string>
#include <vector>

#include "files/protected_files.h"
#include "journal/run_journal.h"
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
  // Whether Next() answers without waiting for more of the list to come (a
  // list on a pipe, say), so that what is read ahead never holds up a path
  // already at hand; paths in memory always do.
  virtual bool NextIsReady() { return true; }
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
  // Where the run records each file it rewrites and keeps its old content,
  // so that it can be undone (run/undo_run.h); none keeps nothing.
  journal::RunJournal* journal = nullptr;
  // With a journal: a failure puts back every file the run rewrote before it
  // is reported (as RunRolledBack).
  bool all_or_nothing = false;
  // Files never to rewrite, such as the ones the texts were read from; the
  // run adds the folders where it keeps old contents. A listed file among
  // them is refused: before anything is written where the list is known
  // at the start, else at its turn.
  ProtectedFiles protected_files = {};
  // Threads making files ready ahead of their turn; 0: one for each core
  // the process may run on (run/cores.h), up to a few (batch_run.cpp).
  std::size_t workers = 0;
};

// A run that goes all or nothing failed: `failure` is why, and the files it
// had rewritten were put back, all but `not_restored` of them.
class RunRolledBack : public std::exception {
 public:
  RunRolledBack(std::exception_ptr failure, std::size_t restored, std::size_t not_restored)
      : failure_(std::move(failure)), restored_(restored), not_restored_(not_restored) {}
  const char* what() const noexcept override { return "run rolled back"; }
  const std::exception_ptr& Failure() const noexcept { return failure_; }
  std::size_t Restored() const noexcept { return restored_; }
  std::size_t NotRestored() const noexcept { return not_restored_; }

 private:
  std::exception_ptr failure_;
  std::size_t restored_;
  std::size_t not_restored_;
};

}  // namespace okikae
