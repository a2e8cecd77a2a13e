#pragma once
// A file's new content, heard as a dry run makes it, turned into the hunks
// of a unified diff: the lines a replacement changes, with the lines around
// them, numbered. It keeps only the hunk at hand and the lines before it,
// and cuts a hunk at a bound, so that a file of any size takes a few MiB.
//
// Lines are cut at the line breaks of the text, which are all CR LF by now;
// a stretch between two line breaks that were not replaced is one change:
// its old lines, then its new ones.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <vector>

#include "cli/diff_line.h"
#include "text/text_sink.h"

namespace okikae::cli {

struct HunkLine {
  enum class Kind { Context, Old, New };
  Kind kind = Kind::Context;
  DiffLine line;
  // Lines of a change so long they are only counted, in place of this one.
  std::uint64_t lines_left_out = 0;
};

struct Hunk {
  std::uint64_t old_start = 0;  // the first line's number, from 1
  std::uint64_t new_start = 0;
  std::uint64_t old_count = 0;
  std::uint64_t new_count = 0;
  std::vector<HunkLine> lines;
};

class DiffHunks final : public TextSink {
 public:
  using HunkDone = std::function<void(const Hunk&)>;
  DiffHunks(CharacterRule rule, HunkDone on_hunk) : rule_(rule), on_hunk_(std::move(on_hunk)) {}

  void Append(TextView bytes) override;
  void AppendReplaced(TextView search, TextView replacement, std::size_t count) override;
  // The text has ended: the last hunk goes out.
  void Finish();

 private:
  // The lines of one side of the change at hand.
  struct Side {
    std::vector<DiffLine> lines{DiffLine{}};
    std::uint64_t left_out = 0;
    std::optional<bool> held_cr;  // whether a CR held back was marked
    void Append(TextView bytes, bool marked, const CharacterRule& rule);
    void AppendToLine(TextView text, bool marked, const CharacterRule& rule);
    // The stretch ends, at a line break or at the text's end: a CR held back
    // is text unless a line break follows it.
    void End(bool with_break, const CharacterRule& rule);
  };

  void EndChange(bool with_break);
  void TakeContext(DiffLine line);
  void TakeChange();
  void OpenHunk();
  void CloseHunk();
  void Add(HunkLine::Kind kind, DiffLine line, std::uint64_t left_out = 0);
  void AddNewLines();

  CharacterRule rule_;
  HunkDone on_hunk_;
  Side old_;
  Side new_;
  bool changed_ = false;     // a replacement changed the stretch at hand
  bool any_bytes_ = false;   // the stretch at hand holds a byte
  std::uint64_t old_line_ = 1;  // the number of the next line
  std::uint64_t new_line_ = 1;
  std::deque<DiffLine> before_;  // the lines before the next change
  bool open_ = false;
  Hunk hunk_;
  // The new lines of the changes back to back at hand: shown after all
  // their old lines, as diff -u shows a block of changed lines.
  std::vector<HunkLine> new_lines_;
  std::size_t trailing_ = 0;  // context lines since the last change of the hunk
};

}  // namespace okikae::cli
