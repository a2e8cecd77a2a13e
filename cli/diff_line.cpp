/*
 * Builds one line of a diff in bounded memory. Neighbouring bytes with the same mark gather in one
 * part, whose head fills first; the tail then slides along what follows, and the bytes it drops
 * are counted. At most 64 parts are kept.
 */
#include "cli/diff_line.h"

namespace okikae::cli {

namespace {

// The bytes of a stretch shown at each of its ends, and the stretches a
// line shows: a replacement in a line of megabytes shows with what stands
// around it.
constexpr std::size_t kShownBytes = 160;
constexpr std::size_t kShownParts = 64;

bool IsUtf8Continuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// For 400 one-byte characters in one call, the head takes 160 and the tail gets 240, of which the
// first 80 are dropped and counted.
void AppendToPart(DiffLine::Part& part, TextView bytes, const CharacterRule& rule) {
  if (part.left_out == 0 && part.tail.empty() && part.head.size() < kShownBytes) {
    const std::size_t room = kShownBytes - part.head.size();
    const std::size_t cut = bytes.size() <= room ? bytes.size() : rule.StartFrom(bytes, room);
    part.head.append(bytes.substr(0, cut));
    bytes.remove_prefix(cut);
    if (bytes.empty()) return;
  }
  part.tail.append(bytes);
  if (part.tail.size() <= kShownBytes) return;
  const std::size_t cut = rule.StartFrom(part.tail, part.tail.size() - kShownBytes);
  part.left_out += cut;
  part.tail.erase(0, cut);
}

}  // namespace

std::size_t CharacterRule::StartFrom(TextView text, std::size_t at_least) const {
  if (utf8) {
    std::size_t p = at_least;
    while (p < text.size() && IsUtf8Continuation(static_cast<unsigned char>(text[p]))) ++p;
    return p;
  }
  if (!model.DoubleByteEnabled()) return at_least;
  // A trail byte can have the value of a lead byte, so characters are walked from the start of the
  // text; with two-byte characters, an at_least of 3 gives 4.
  std::size_t p = 0;
  while (p < at_least && p < text.size()) p += CharacterLengthAt(model, text, p);
  return p;
}

void DiffLine::Append(TextView bytes, bool marked, const CharacterRule& rule) {
  if (bytes.empty()) return;
  if (parts_.empty() || parts_.back().marked != marked) {
    if (parts_.size() == kShownParts || bytes_left_out_ > 0) {
      bytes_left_out_ += bytes.size();
      if (marked) ++marks_left_out_;
      return;
    }
    parts_.push_back(Part{marked, {}, 0, {}});
  }
  AppendToPart(parts_.back(), bytes, rule);
}

void DiffLine::EndWithBreak() { has_break_ = true; }

}  // namespace okikae::cli
