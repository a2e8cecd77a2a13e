#pragma once
// Text: a counted string of bytes in the text model's code page. Offsets and
// lengths count bytes. A loaded file holds at most kLargestText bytes.
#include <cstddef>
#include <string>
#include <string_view>

namespace okikae {

using Text = std::string;
using TextView = std::string_view;

// The largest text a run loads: a signed 32-bit count.
inline constexpr std::size_t kLargestText = 2147483647;

}  // namespace okikae
