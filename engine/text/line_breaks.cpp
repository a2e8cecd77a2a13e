#include "text/line_breaks.h"

#include <optional>

#include "failures/failures.h"
#include "text/lone_line_breaks.h"
#include "text/remembered_runs.h"
#include "text/repeated_append.h"

namespace okikae {
namespace {

using lone_line_breaks::ForEachLoneRun;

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
