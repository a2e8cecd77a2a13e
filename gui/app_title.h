#pragma once
// The application title: the program file's base name, shown as the caption
// of the completion box and the error box (the window keeps its own caption).
#include <string>
#include <string_view>

#include "text/text_model.h"

namespace okikae::gui {

// The longest program path the title is derived from; a longer path is cut.
inline constexpr std::size_t kLongestProgramPath = 255;

// The title for a program file path: what follows the last '/', cut at the
// first '.', every character from the second byte on lower-cased (ASCII
// letters; two-byte characters stay as they are). The searches step over
// two-byte characters of `model`, so a trail byte is never taken for a '/'
// or a '.'. "/usr/bin/MyTool.New.bin" gives "Mytool".
std::string ApplicationTitleFromPath(const TextModel& model, std::string_view program_path);

// The running program's file path as the file system has it
// (/proc/self/exe), or `fallback` (argv[0]) when that cannot be read.
std::string ProgramFilePath(const std::string& fallback);

}  // namespace okikae::gui
