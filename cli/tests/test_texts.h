/*
 * Small string helpers without state: one repeats a piece, one looks for a part, one splits a text
 * into lines.
 */
#pragma once
// Texts the command line's process tests build and take apart.
#include <cstddef>
#include <sstream>
#include <string>
#include <vector>

namespace okikae::cli {

inline std::string Repeated(const std::string& piece, int times) {
  std::string text;
  // The cast needs times to be zero or more.
  text.reserve(piece.size() * static_cast<std::size_t>(times));
  for (int i = 0; i < times; ++i) text += piece;
  return text;
}

inline bool Holds(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// "a\n\nb\n" gives "a", "" and "b": the final line break adds no empty line.
inline std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

}  // namespace okikae::cli
