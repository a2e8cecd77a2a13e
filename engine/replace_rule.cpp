#include "engine/replace_rule.h"

#include <new>
#include <stdexcept>
#include <vector>

#include "engine/byte_search.h"
#include "engine/char_starts.h"
#include "engine/failures.h"
#include "engine/text_model.h"

namespace okikae {
namespace {

using byte_search::kStop;

// Without two-byte characters no occurrence can begin on a Trail byte, and
// the search needs no classification at all.
bool TrailsPossible() { return DoubleByteEnabled && !LeadByteSet.Empty(); }

// Calls on_occurrence(p) for each occurrence that counts, from `from` (a
// character start) on, exactly as the replacement meets them: after each one
// the byte that follows it begins a character. on_occurrence returns false to
// stop. Only the hits of the byte search are classified.
template <class OnOccurrence>
void ForEachOccurrence(TextView text, TextView search, std::size_t from,
                       OnOccurrence on_occurrence) {
  const bool classify = TrailsPossible();
  CharacterStarts starts(text, LeadByteSet, from);
  byte_search::ScanNeedle(text.data(), text.size(), from, search.data(), search.size(),
                          [&](std::size_t p) -> std::size_t {
                            if (classify && starts.IsTrail(p)) return p + 1;
                            const std::size_t after = p + search.size();
                            starts.KnownStartAt(after);
                            return on_occurrence(p) ? after : kStop;
                          });
}

// Occurrences remembered from the counting pass; a text with more of them
// searches its remainder a second time rather than hold a list as long as
// the text.
constexpr std::size_t kRememberedOccurrences = std::size_t{1} << 16;

Text ReplaceEvery(TextView text, TextView search, TextView replacement) {
  std::vector<std::size_t> remembered;
  std::size_t count = 0;
  ForEachOccurrence(text, search, 0, [&](std::size_t p) {
    if (remembered.size() < kRememberedOccurrences) remembered.push_back(p);
    ++count;
    return true;
  });
  if (count == 0) return Text(text);

  Text result;
  result.reserve(text.size() - count * search.size() + count * replacement.size());
  std::size_t copied = 0;
  auto replace_at = [&](std::size_t p) {
    result.append(text.data() + copied, p - copied);
    result.append(replacement);
    copied = p + search.size();
    return true;
  };
  for (std::size_t p : remembered) replace_at(p);
  if (count > remembered.size()) ForEachOccurrence(text, search, copied, replace_at);
  result.append(text.substr(copied));
  return result;
}

}  // namespace

std::optional<std::size_t> FindMatch(TextView text, TextView search) {
  std::optional<std::size_t> found;
  if (search.empty() || text.empty()) return found;
  ForEachOccurrence(text, search, 0, [&](std::size_t p) {
    found = p;
    return false;
  });
  return found;
}

Text ReplaceAllText(TextView text, TextView search, TextView replacement) {
  try {
    return ReplaceEvery(text, search, replacement);
  } catch (const std::bad_alloc&) {
    throw EOutOfMemory();
  } catch (const std::length_error&) {
    throw EOutOfMemory();
  }
}

}  // namespace okikae
