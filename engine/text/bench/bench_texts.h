#pragma once
// Reproducible texts for the engine's benchmarks. Each has CR LF line breaks and
// about one "foo" in 2 KiB, with near misses ("Foo", "fo", "fob") around.
#include <cstddef>

#include "text/text.h"

namespace okikae::bench {

// English-like prose of plain ASCII words.
Text AsciiProse(std::size_t size, unsigned variant);

// Japanese prose in code page 932: kanji and kana with their legal second
// bytes (many of which are lead bytes too, or ASCII values), and ASCII words
// among them.
Text ShiftJisProse(std::size_t size, unsigned variant);

// The kanji 88 9F repeated: every second byte is a lead byte that is the
// second byte of a character, the worst case for telling characters apart.
Text MemberTrails(std::size_t size);

// The same text with its CR LF line breaks made lone LF.
Text WithLfBreaks(TextView text);

}  // namespace okikae::bench
