#pragma once
// The replacement rule: exact, case-sensitive byte matching that never lets a
// match begin on the second byte of a two-byte character.
#include <cstddef>
#include <optional>

#include "text/text.h"
#include "text/text_model.h"

namespace okikae {

// Both read `text` by the text model given.

// The offset of the first occurrence of `search` in `text` that counts (does
// not begin on a Trail byte), or nullopt. An empty search or text never
// matches. Linear in the text's length for every input.
std::optional<std::size_t> FindMatch(const TextModel& model, TextView text, TextView search);

// `text` with every counting occurrence of `search` replaced by
// `replacement`, left to right, never overlapping; the replacement is never
// searched. After each occurrence the byte kinds count afresh. The number of
// occurrences replaced goes to `occurrences` when given.
Text ReplaceAllText(const TextModel& model, TextView text, TextView search, TextView replacement,
                    std::size_t* occurrences = nullptr);

}  // namespace okikae
