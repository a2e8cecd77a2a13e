#include "engine/line_breaks.h"

#include <cstdint>
#include <new>
#include <stdexcept>
#include <vector>

#include "engine/byte_search.h"
#include "engine/char_starts.h"
#include "engine/failures.h"
#include "engine/text_model.h"

namespace okikae {
namespace {

constexpr unsigned char kCR = 0x0D;
constexpr unsigned char kLF = 0x0A;

// Calls on_break(p, length) for each line break the conversion makes CR LF:
// CR LF (length 2), or a lone CR or LF (length 1). A CR or LF that is the
// second byte of a two-byte character is none. Only the CR and LF bytes that
// a vector scan finds are looked at; the lead bytes before each are counted
// back to the last known character start.
template <class OnBreak>
void ForEachLineBreakFast(TextView text, std::size_t from, OnBreak on_break) {
  CharacterStarts starts(text, LeadByteSet, from);
  byte_search::ScanTwoBytes(text.data(), text.size(), from, kCR, kLF,
                            [&](std::size_t p) -> std::size_t {
                              std::size_t after = p + 1;
                              if (!starts.IsTrail(p)) {
                                if (text[p] == kCR && after < text.size() && text[after] == kLF)
                                  ++after;
                                on_break(p, after - p);
                              }
                              starts.KnownStartAt(after);
                              return after;
                            });
}

// The same, byte by byte, for a set of lead bytes that takes in bytes below
// 0x80 (perhaps CR or LF themselves), which the vector scan cannot skip.
template <class OnBreak>
void ForEachLineBreakByByte(TextView text, std::size_t from, OnBreak on_break) {
  const std::size_t size = text.size();
  for (std::size_t p = from; p < size;) {
    const auto c = static_cast<unsigned char>(text[p]);
    if (c == kLF) {
      on_break(p, 1);
      p += 1;
    } else if (c == kCR) {
      const std::size_t length = (p + 1 < size && text[p + 1] == kLF) ? 2 : 1;
      on_break(p, length);
      p += length;
    } else {
      p += (LeadByteSet.Contains(c) && p + 1 < size) ? 2 : 1;
    }
  }
}

// From `from`, which begins a character, to the end of the text.
template <class OnBreak>
void ForEachLineBreak(TextView text, std::size_t from, OnBreak on_break) {
  if (LeadByteSet.OnlyHighBytes())
    ForEachLineBreakFast(text, from, on_break);
  else
    ForEachLineBreakByByte(text, from, on_break);
}

// Lone CR and LF positions remembered from the counting pass, so that the
// filling pass need not scan again. Beyond this many, or in a text too long
// for the 32-bit positions, the rest is scanned a second time instead.
constexpr std::size_t kRememberedBreaks = std::size_t{1} << 20;

Text Normalize(TextView text) {
  const bool remember = text.size() <= UINT32_MAX;
  std::vector<std::uint32_t> lone_breaks;
  // A lone CR or LF grows by one byte; CR LF stays as it is.
  std::size_t growth = 0;
  ForEachLineBreak(text, 0, [&](std::size_t p, std::size_t length) {
    if (length == 2) return;
    if (remember && lone_breaks.size() < kRememberedBreaks)
      lone_breaks.push_back(static_cast<std::uint32_t>(p));
    ++growth;
  });
  if (growth == 0) return Text(text);

  Text result;
  result.reserve(text.size() + growth);
  std::size_t copied = 0;
  auto make_crlf = [&](std::size_t p) {
    result.append(text.data() + copied, p - copied);
    result.append("\r\n", 2);
    copied = p + 1;
  };
  for (std::uint32_t p : lone_breaks) make_crlf(p);
  // The byte after a line break begins a character.
  if (growth > lone_breaks.size())
    ForEachLineBreak(text, copied, [&](std::size_t p, std::size_t length) {
      if (length == 1) make_crlf(p);
    });
  result.append(text.substr(copied));
  return result;
}

}  // namespace

Text NormalizeLineBreaks(TextView text) {
  try {
    return Normalize(text);
  } catch (const std::bad_alloc&) {
    throw EOutOfMemory();
  } catch (const std::length_error&) {
    throw EOutOfMemory();
  }
}

}  // namespace okikae
