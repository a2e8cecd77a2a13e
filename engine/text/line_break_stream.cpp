#include "text/line_break_stream.h"

#include "text/lone_line_breaks.h"

namespace okikae {

using lone_line_breaks::kCR;
using lone_line_breaks::kLF;

std::size_t LineBreakStream::WalkStart(TextView piece) const {
  if (lead_byte_ended_) return 1;
  if (line_break_cr_ended_ && static_cast<unsigned char>(piece[0]) == kLF) return 1;
  return 0;
}

void LineBreakStream::Feed(TextView piece, TextSink& out) {
  if (piece.empty()) return;
  if (line_break_cr_ended_ && static_cast<unsigned char>(piece[0]) != kLF) {
    changed_ = true;
    ++changed_count_;
  }
  const std::size_t from = WalkStart(piece);
  // The LF of a CR LF split by the cut: the CR went out as CR LF already.
  std::size_t written = lead_byte_ended_ ? 0 : from;
  // A CR that ends the piece goes out as CR LF at once; only an LF that
  // opens the next piece tells that it was no lone CR.
  bool cr_at_end = false;
  const std::size_t known_start = lone_line_breaks::ForEachLoneRun(
      model_, piece, from, [&](std::size_t p, std::size_t count) {
        if (p > written) out.Append(piece.substr(written, p - written));
        out.AppendCopies("\r\n", count);
        written = p + count;
        cr_at_end = written == piece.size() && static_cast<unsigned char>(piece[p]) == kCR;
        // A CR that ends the piece is a change only if no LF opens the next.
        if (!cr_at_end || count > 1) changed_ = true;
        changed_count_ += cr_at_end ? count - 1 : count;
      });
  if (written < piece.size()) out.Append(piece.substr(written));
  line_break_cr_ended_ = cr_at_end;
  lead_byte_ended_ = from < piece.size() &&
                     lone_line_breaks::EndsInLeadByte(model_, piece, known_start);
}

}  // namespace okikae
