#include "engine/line_breaks.h"

#include <new>
#include <stdexcept>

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
void ForEachLineBreakFast(TextView text, OnBreak on_break) {
  CharacterStarts starts(text, LeadByteSet);
  byte_search::ScanTwoBytes(text.data(), text.size(), 0, kCR, kLF,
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
void ForEachLineBreakByByte(TextView text, OnBreak on_break) {
  const std::size_t size = text.size();
  for (std::size_t p = 0; p < size;) {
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

template <class OnBreak>
void ForEachLineBreak(TextView text, OnBreak on_break) {
  if (LeadByteSet.OnlyHighBytes())
    ForEachLineBreakFast(text, on_break);
  else
    ForEachLineBreakByByte(text, on_break);
}

Text Normalize(TextView text) {
  // A lone CR or LF grows by one byte; CR LF stays as it is.
  std::size_t growth = 0;
  ForEachLineBreak(text, [&](std::size_t, std::size_t length) { growth += 2 - length; });
  if (growth == 0) return Text(text);

  Text result;
  result.reserve(text.size() + growth);
  std::size_t copied = 0;
  ForEachLineBreak(text, [&](std::size_t p, std::size_t length) {
    result.append(text.data() + copied, p - copied);
    result.append("\r\n", 2);
    copied = p + length;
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
