#pragma once
// What okikae-cli says while a run goes and when it ends: the progress line,
// -n's line for each file and the --stats total. Each text is a function
// that translates it when it is said.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace okikae::messages::texts {

std::string Progress(std::string_view done, std::string_view mebibytes, std::string_view rate);
std::string ProgressOf(std::string_view done, std::string_view total, std::string_view mebibytes,
                       std::string_view rate);

std::string Replacements(std::size_t count);
std::string LineBreaksWouldChange();
// "N of M files changed" (or would change, with -n), for `files` files.
std::string FilesChanged(bool dry_run, std::size_t changed, std::size_t files);
std::string LineBreaksChangedIn(bool dry_run, std::size_t files);

// What --diff shows beside a file's hunks: its line breaks made CR LF, and
// what a hunk or a long line leaves out.
std::string LineBreaksWouldBeMade(std::size_t count);
std::string LineBreaksMade(std::size_t count);
std::string LinesNotShown(std::uint64_t count);
std::string BytesNotShown(std::uint64_t count);

}  // namespace okikae::messages::texts
