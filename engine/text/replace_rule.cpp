#include "text/replace_rule.h"

#include "text/byte_search.h"
#include "text/char_starts.h"
#include "text/occurrence_runs.h"
#include "failures/failures.h"
#include "text/remembered_runs.h"
#include "text/repeated_append.h"
#include "text/replace_all_stream.h"
#include "text/text_sink.h"

namespace okikae {
namespace {

using byte_search::kStop;

// The occurrence runs from `from` (a character start) on.
template <class OnRun>
void ForEachRun(const TextModel& model, TextView text, TextView search, std::size_t from,
                OnRun on_run) {
  CharacterStarts starts(text, model.LeadByteSet(), from);
  occurrence_runs::ForEachRun(model, text, search, from, starts, on_run);
}

// Runs remembered from the counting pass. The list stays under a mebibyte,
// the size from which the programs map memory in huge pages: beside a large
// file's two texts it costs little.
constexpr std::size_t kRememberedRuns = std::size_t{1} << 16;

// A result that can grow is sized exactly from a counting pass that
// remembers where the occurrences are: the stream would search the text
// twice, measurably slower.
Text ReplaceGrowing(const TextModel& model, TextView text, TextView search, TextView replacement,
                    std::size_t& count) {
  RememberedRuns remembered(text, kRememberedRuns);
  count = 0;
  ForEachRun(model, text, search, 0, [&](std::size_t p, std::size_t n) {
    remembered.Add(p, n);
    count += n;
    return true;
  });
  if (count == 0) return Text(text);

  Text result;
  result.reserve(text.size() - count * search.size() + count * replacement.size());
  std::size_t copied = 0;
  auto replace_run = [&](std::size_t p, std::size_t n) {
    result.append(text.data() + copied, p - copied);
    AppendRepeated(result, replacement, n);
    copied = p + n * search.size();
    return true;
  };
  remembered.ForEach(replace_run);
  if (!remembered.All()) ForEachRun(model, text, search, copied, replace_run);
  result.append(text.substr(copied));
  return result;
}

// A result no longer than the text fits in the text's size: the whole text
// is the one piece of a stream.
Text ReplaceNotGrowing(const TextModel& model, TextView text, TextView search,
                       TextView replacement, std::size_t& count) {
  Text result;
  result.reserve(text.size());
  ReplaceAllStream stream(model, search, replacement);
  TextAppender out(result);
  stream.FeedLast(text, out);
  count = stream.Occurrences();
  return result;
}

Text ReplaceEvery(const TextModel& model, TextView text, TextView search, TextView replacement,
                  std::size_t& count) {
  return replacement.size() > search.size()
             ? ReplaceGrowing(model, text, search, replacement, count)
             : ReplaceNotGrowing(model, text, search, replacement, count);
}

}  // namespace

std::optional<std::size_t> FindMatch(const TextModel& model, TextView text, TextView search) {
  std::optional<std::size_t> found;
  if (search.empty() || text.empty()) return found;
  // The first occurrence alone, without measuring the run it begins.
  const bool classify = model.DoubleByteEnabled();
  CharacterStarts starts(text, model.LeadByteSet());
  byte_search::ScanNeedle(text.data(), text.size(), 0, search.data(), search.size(),
                          [&](std::size_t p) -> std::size_t {
                            if (classify && starts.IsTrail(p)) return p + 1;
                            found = p;
                            return kStop;
                          });
  return found;
}

Text ReplaceAllText(const TextModel& model, TextView text, TextView search, TextView replacement,
                    std::size_t* occurrences) {
  std::size_t count = 0;
  Text result =
      OutOfMemoryAsFailure([&] { return ReplaceEvery(model, text, search, replacement, count); });
  if (occurrences) *occurrences = count;
  return result;
}

}  // namespace okikae
