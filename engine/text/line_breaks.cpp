#include "text/line_breaks.h"

#include <optional>

#include "text/byte_search.h"
#include "text/char_starts.h"
#include "failures/failures.h"
#include "text/remembered_runs.h"
#include "text/repeated_append.h"

namespace okikae {
namespace {

constexpr unsigned char kCR = 0x0D;
constexpr unsigned char kLF = 0x0A;

// Calls on_run(p, count) for each run of line breaks the conversion changes:
// `count` lone CR or LF bytes from p, each to become CR LF. CR LF stays as it
// is and is passed over, a run of them at once. A CR or LF that is the second
// byte of a two-byte character is no line break. Only the CR and LF bytes
// that a vector scan finds are looked at; the lead bytes before each are
// counted back to the last known character start.
template <class OnRun>
void ForEachLoneRunFast(const ByteSet& leads, TextView text, std::size_t from, OnRun on_run) {
  CharacterStarts starts(text, leads, from);
  const char* const t = text.data();
  const std::size_t size = text.size();
  byte_search::ScanTwoBytes(t, size, from, kCR, kLF, [&](std::size_t p) -> std::size_t {
    if (starts.IsTrail(p)) return p + 1;
    // CR and LF lead nothing here, so every byte of a run of them begins a
    // character.
    std::size_t after;
    if (t[p] == kCR && p + 1 < size && t[p + 1] == kLF) {
      after = p + 2 * (1 + byte_search::CopiesAfter(t, size, p, 2));
    } else {
      std::size_t lone = 1 + byte_search::CopiesAfter(t, size, p, 1);
      // The last CR of a run begins a CR LF when an LF follows it.
      if (t[p] == kCR && p + lone < size && t[p + lone] == kLF) --lone;
      on_run(p, lone);
      after = p + lone;
    }
    starts.KnownStartAt(after);
    return after;
  });
}

// The same, byte by byte, for a set of lead bytes that takes in bytes below
// 0x80 (perhaps CR or LF themselves), which the vector scan cannot skip.
template <class OnRun>
void ForEachLoneRunByByte(const TextModel& model, TextView text, std::size_t from, OnRun on_run) {
  const std::size_t size = text.size();
  for (std::size_t p = from; p < size;) {
    const auto c = static_cast<unsigned char>(text[p]);
    if (c == kLF) {
      on_run(p, 1);
      p += 1;
    } else if (c == kCR) {
      const bool pair = p + 1 < size && text[p + 1] == kLF;
      if (!pair) on_run(p, 1);
      p += pair ? 2 : 1;
    } else {
      p += CharacterLengthAt(model, text, p);
    }
  }
}

// From `from`, which begins a character, to the end of the text.
template <class OnRun>
void ForEachLoneRun(const TextModel& model, TextView text, std::size_t from, OnRun on_run) {
  if (model.LeadByteSet().OnlyHighBytes())
    ForEachLoneRunFast(model.LeadByteSet(), text, from, on_run);
  else
    ForEachLoneRunByByte(model, text, from, on_run);
}

// Runs of lone CR and LF remembered from the counting pass: at most 4 MiB
// of them.
constexpr std::size_t kRememberedRuns = std::size_t{1} << 19;

// The text with its line breaks made CR LF, or nothing when no line break
// changes.
std::optional<Text> Normalize(const TextModel& model, TextView text) {
  RememberedRuns remembered(text, kRememberedRuns);
  // A lone CR or LF grows by one byte; CR LF stays as it is.
  std::size_t growth = 0;
  ForEachLoneRun(model, text, 0, [&](std::size_t p, std::size_t count) {
    remembered.Add(p, count);
    growth += count;
  });
  if (growth == 0) return std::nullopt;

  Text result;
  result.reserve(text.size() + growth);
  std::size_t copied = 0;
  auto make_crlf = [&](std::size_t p, std::size_t count) {
    result.append(text.data() + copied, p - copied);
    AppendRepeated(result, "\r\n", count);
    copied = p + count;
  };
  remembered.ForEach(make_crlf);
  // The byte after a line break begins a character.
  if (!remembered.All()) ForEachLoneRun(model, text, copied, make_crlf);
  result.append(text.substr(copied));
  return result;
}

}  // namespace

Text NormalizeLineBreaks(const TextModel& model, TextView text) {
  return OutOfMemoryAsFailure([&] {
    std::optional<Text> normalized = Normalize(model, text);
    return normalized ? std::move(*normalized) : Text(text);
  });
}

Text WithNormalizedLineBreaks(const TextModel& model, Text text) {
  return OutOfMemoryAsFailure([&] {
    std::optional<Text> normalized = Normalize(model, text);
    return normalized ? std::move(*normalized) : std::move(text);
  });
}

}  // namespace okikae
