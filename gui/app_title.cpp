/*
 * Derives a title from a program path in three steps: take the part after the last slash, cut it
 * at the first dot, lower-case the rest. The steps share one walk over character starts, so they
 * work on bytes yet treat a two-byte character as one unit. The path comes from the kernel's link
 * to the running executable.
 */
#include "gui/app_title.h"

#include <unistd.h>

#include <array>

#include "text/ascii_case.h"
#include "text/text_model.h"

namespace okikae::gui {

namespace {

// Where each character starts, stepping over two-byte characters.
template <typename Visit>
void ForEachCharacter(const TextModel& model, std::string_view text, Visit visit) {
  std::size_t i = 0;
  while (i < text.size()) {
    const std::size_t length = CharacterLengthAt(model, text, i);
    if (!visit(i, length == 2)) return;
    i += length;
  }
}

std::string_view AfterLastSlash(const TextModel& model, std::string_view path) {
  std::size_t start = 0;
  ForEachCharacter(model, path, [&](std::size_t i, bool two_bytes) {
    if (!two_bytes && path[i] == '/') start = i + 1;
    return true;
  });
  // Without a slash, start stays 0 and the whole path is the name.
  return path.substr(start);
}

std::string_view BeforeFirstDot(const TextModel& model, std::string_view name) {
  std::size_t end = name.size();
  ForEachCharacter(model, name, [&](std::size_t i, bool two_bytes) {
    if (two_bytes || name[i] != '.') return true;
    end = i;
    return false;
  });
  return name.substr(0, end);
}

std::string LowerFromSecondByte(const TextModel& model, std::string_view name) {
  std::string out(name);
  ForEachCharacter(model, name, [&](std::size_t i, bool two_bytes) {
    if (i > 0 && !two_bytes) out[i] = AsciiLower(out[i]);
    return true;
  });
  return out;
}

}  // namespace

std::string ApplicationTitleFromPath(const TextModel& model, std::string_view program_path) {
  const std::string_view path = program_path.substr(0, kLongestProgramPath);
  return LowerFromSecondByte(model, BeforeFirstDot(model, AfterLastSlash(model, path)));
}

std::string ProgramFilePath(const std::string& fallback) {
  std::array<char, 4096> buffer{};
  const ssize_t length = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
  // readlink truncates silently and adds no terminator, so a completely filled buffer may hold a
  // shortened path and counts as a failure.
  if (length <= 0 || static_cast<std::size_t>(length) >= buffer.size()) return fallback;
  return std::string(buffer.data(), static_cast<std::size_t>(length));
}

}  // namespace okikae::gui
