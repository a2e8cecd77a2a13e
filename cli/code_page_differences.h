#pragma once
// Where the window's converters (ICU's tables) and the C library's hold a
// character otherwise: other bytes, bytes where the C library has none, or
// none where the C library has some. The command line takes the window's way.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace okikae::cli {

// How the window holds `c` in `code_page` where that differs from the C
// library: its bytes, or "" when it cannot hold it; nullopt where the two
// agree.
std::optional<std::string> WindowBytesOfCharacter(unsigned code_page, char32_t c);

// The character that the bytes at the start of `bytes` stand for in the
// window where the C library takes them otherwise, and how many bytes it
// takes; nullopt where the two agree.
struct LeadingCharacter {
  char32_t character;
  std::size_t length;
};
std::optional<LeadingCharacter> WindowCharacterOfBytes(unsigned code_page, std::string_view bytes);

}  // namespace okikae::cli
