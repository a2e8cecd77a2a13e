#include "cli/diff_hunks.h"

namespace okikae::cli {

namespace {

// The lines of context around a change, as diff -u shows them.
constexpr std::size_t kContext = 3;
// A hunk's lines, and a change's lines on one side, beyond which the hunk is
// cut (a new header follows) and the change's lines only counted.
constexpr std::size_t kHunkLines = 400;
constexpr std::size_t kChangeLines = 200;

}  // namespace

void DiffHunks::Side::Append(TextView bytes, bool marked, const CharacterRule& rule) {
  if (bytes.empty()) return;
  // A CR held back from the last call: the CR of a CR LF, which is no text
  // of the line, unless no LF comes.
  if (held_cr && bytes.front() != '\n') AppendToLine("\r", *held_cr, rule);
  held_cr.reset();
  if (bytes.back() == '\r') {
    held_cr = marked;
    bytes.remove_suffix(1);
  }
  for (;;) {
    const std::size_t lf = bytes.find('\n');
    TextView text = bytes.substr(0, lf);
    if (lf != TextView::npos && text.ends_with('\r')) text.remove_suffix(1);
    AppendToLine(text, marked, rule);
    if (lf == TextView::npos) return;
    if (lines.size() < kChangeLines) {
      lines.back().EndWithBreak();
      lines.emplace_back();
    } else {
      ++left_out;
    }
    bytes.remove_prefix(lf + 1);
  }
}

void DiffHunks::Side::AppendToLine(TextView text, bool marked, const CharacterRule& rule) {
  if (left_out == 0) lines.back().Append(text, marked, rule);
}

void DiffHunks::Side::End(bool with_break, const CharacterRule& rule) {
  if (held_cr && !with_break) AppendToLine("\r", *held_cr, rule);
  held_cr.reset();
}

void DiffHunks::Append(TextView bytes) {
  for (;;) {
    const std::size_t lf = bytes.find('\n');
    const TextView line = bytes.substr(0, lf == TextView::npos ? bytes.size() : lf + 1);
    if (!line.empty()) any_bytes_ = true;
    TextView text = lf == TextView::npos ? line : line.substr(0, lf);
    if (lf != TextView::npos && text.ends_with('\r')) text.remove_suffix(1);
    old_.Append(text, false, rule_);
    new_.Append(text, false, rule_);
    if (lf == TextView::npos) return;
    EndChange(true);
    bytes.remove_prefix(lf + 1);
  }
}

void DiffHunks::AppendReplaced(TextView search, TextView replacement, std::size_t count) {
  if (count == 0) return;
  if (search == replacement) {
    for (std::size_t i = 0; i < count; ++i) Append(search);
    return;
  }
  changed_ = true;
  any_bytes_ = true;
  for (std::size_t i = 0; i < count; ++i) {
    old_.Append(search, true, rule_);
    new_.Append(replacement, true, rule_);
  }
}

void DiffHunks::Finish() {
  if (any_bytes_) EndChange(false);
  if (open_) CloseHunk();
}

// The stretch since the last unreplaced line break has ended.
void DiffHunks::EndChange(bool with_break) {
  // A CR held back before the line break is the CR of its CR LF.
  old_.End(with_break, rule_);
  new_.End(with_break, rule_);
  if (with_break) {
    old_.lines.back().EndWithBreak();
    new_.lines.back().EndWithBreak();
  }
  if (changed_) {
    TakeChange();
  } else {
    for (DiffLine& line : old_.lines) TakeContext(std::move(line));
  }
  old_ = Side{};
  new_ = Side{};
  changed_ = false;
  any_bytes_ = false;
}

void DiffHunks::TakeContext(DiffLine line) {
  ++old_line_;
  ++new_line_;
  if (!open_) {
    before_.push_back(std::move(line));
    if (before_.size() > kContext) before_.pop_front();
    return;
  }
  AddNewLines();
  Add(HunkLine::Kind::Context, std::move(line));
  ++trailing_;
  // Past the context of the last change and that of a next one: the hunk
  // ends, and its last lines may begin the next.
  if (trailing_ > 2 * kContext) CloseHunk();
}

void DiffHunks::TakeChange() {
  if (open_ && hunk_.lines.size() + new_lines_.size() >= kHunkLines) CloseHunk();
  if (!open_) OpenHunk();
  trailing_ = 0;
  const std::uint64_t old_lines = old_.lines.size() + old_.left_out;
  const std::uint64_t new_lines = new_.lines.size() + new_.left_out;
  for (DiffLine& line : old_.lines) Add(HunkLine::Kind::Old, std::move(line));
  if (old_.left_out > 0) Add(HunkLine::Kind::Old, DiffLine{}, old_.left_out);
  for (DiffLine& line : new_.lines) new_lines_.push_back(HunkLine{HunkLine::Kind::New, std::move(line), 0});
  if (new_.left_out > 0) new_lines_.push_back(HunkLine{HunkLine::Kind::New, DiffLine{}, new_.left_out});
  old_line_ += old_lines;
  new_line_ += new_lines;
}

void DiffHunks::OpenHunk() {
  open_ = true;
  hunk_ = Hunk{};
  hunk_.old_start = old_line_ - before_.size();
  hunk_.new_start = new_line_ - before_.size();
  for (DiffLine& line : before_) Add(HunkLine::Kind::Context, std::move(line));
  before_.clear();
}

void DiffHunks::CloseHunk() {
  AddNewLines();
  // The context after the last change, as far as it goes.
  while (trailing_ > kContext) {
    before_.push_front(std::move(hunk_.lines.back().line));
    hunk_.lines.pop_back();
    --hunk_.old_count;
    --hunk_.new_count;
    --trailing_;
  }
  while (before_.size() > kContext) before_.pop_front();
  on_hunk_(hunk_);
  open_ = false;
  trailing_ = 0;
  hunk_ = Hunk{};
}

void DiffHunks::AddNewLines() {
  for (HunkLine& line : new_lines_) Add(line.kind, std::move(line.line), line.lines_left_out);
  new_lines_.clear();
}

void DiffHunks::Add(HunkLine::Kind kind, DiffLine line, std::uint64_t left_out) {
  const std::uint64_t lines = left_out > 0 ? left_out : 1;
  if (kind != HunkLine::Kind::New) hunk_.old_count += lines;
  if (kind != HunkLine::Kind::Old) hunk_.new_count += lines;
  hunk_.lines.push_back(HunkLine{kind, std::move(line), left_out});
}

}  // namespace okikae::cli
