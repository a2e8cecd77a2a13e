// Placeholder: a direct transcription, to be replaced by the fast search.
#include "engine/replace_rule.h"

#include "engine/text_model.h"

namespace okikae {

std::optional<std::size_t> FindMatch(TextView text, TextView search) {
  if (search.empty() || text.empty()) return std::nullopt;
  std::size_t q = 0;
  while (true) {
    std::size_t p = text.find(search, q);
    if (p == TextView::npos) return std::nullopt;
    if (ByteKindAt(text, p) != ByteKind::Trail) return p;
    q = p + 1;
  }
}

Text ReplaceAllText(TextView text, TextView search, TextView replacement) {
  Text result;
  TextView rest = text;
  while (!rest.empty()) {
    auto p = FindMatch(rest, search);
    if (!p) { result.append(rest); break; }
    result.append(rest.substr(0, *p));
    result.append(replacement);
    rest = rest.substr(*p + search.size());
  }
  return result;
}

}  // namespace okikae
