/*
 * Finds the settings file, reads it whole and turns its "key = value" lines into UndoSettings,
 * starting from the defaults. ReadUndoSettings gets the path, loads the text and hands both to
 * ParseUndoSettings, which passes each line to Take. The small readers report failure by returning
 * false, and one place turns that into a UsageError with path, line number and content.
 */
#include "cli/undo_settings.h"

#include <charconv>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string_view>

#include "messages/option_texts.h"
#include "messages/shell_quote.h"
#include "messages/usage_error.h"

namespace okikae::cli {

namespace {

// Returns a view into the caller's text, which must outlive it. A carriage return is cut at the
// end only, for files with CR LF lines.
std::string_view Trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r'))
    text.remove_suffix(1);
  return text;
}

// The whole text must be digits: "12x", "-1", " 5" and a number too large for 64 bits are refused.
// After "12x" `out` already holds 12, so callers must go by the result.
bool ReadCount(std::string_view text, std::uint64_t& out) {
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), out);
  return error == std::errc() && end == text.data() + text.size() && !text.empty();
}

// "512", "64K", "256M", "2G", "1T": bytes, by powers of 1024.
bool ReadSize(std::string_view text, std::uint64_t& out) {
  unsigned shift = 0;
  if (!text.empty()) {
    switch (text.back()) {
      case 'K': case 'k': shift = 10; break;
      case 'M': case 'm': shift = 20; break;
      case 'G': case 'g': shift = 30; break;
      case 'T': case 't': shift = 40; break;
      default: break;
    }
  }
  // A bare "K" leaves an empty text here, which ReadCount refuses.
  if (shift != 0) text.remove_suffix(1);
  // Checked before shifting, so that no high bits are lost: with T the largest count is 16777215.
  // "64K" gives 64 << 10, which is 65536.
  if (!ReadCount(text, out) || out > (UINT64_MAX >> shift)) return false;
  out <<= shift;
  return true;
}

bool ReadPercent(std::string_view text, unsigned& out) {
  if (!text.empty() && text.back() == '%') text.remove_suffix(1);
  std::uint64_t value = 0;
  if (!ReadCount(text, value) || value > 100) return false;
  out = static_cast<unsigned>(value);
  return true;
}

bool ReadYesNo(std::string_view text, bool& out) {
  if (text == "yes" || text == "true" || text == "on") out = true;
  else if (text == "no" || text == "false" || text == "off") out = false;
  else return false;
  return true;
}

// An unknown key gives false just as a bad value does. A key given twice takes its later value.
bool Take(UndoSettings& settings, std::string_view key, std::string_view value) {
  journal::JournalSettings& j = settings.journal;
  std::uint64_t number = 0;
  if (key == "undo") return ReadYesNo(value, settings.undo);
  if (key == "keep-runs") {
    if (!ReadCount(value, number)) return false;
    j.keep_runs = static_cast<std::size_t>(number);
    return true;
  }
  if (key == "keep-size") return ReadSize(value, j.keep_bytes);
  if (key == "copy-limit") return ReadSize(value, j.copy_limit);
  if (key == "free-space-floor") return ReadPercent(value, j.free_floor_percent);
  return false;
}

}  // namespace

std::string UndoSettingsPath() {
  // A relative or empty value is passed over and HOME is tried next.
  if (const char* config = std::getenv("XDG_CONFIG_HOME"); config != nullptr && config[0] == '/')
    return std::string(config) + "/okikae/okikae-cli.conf";
  if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/')
    return std::string(home) + "/.config/okikae/okikae-cli.conf";
  return {};
}

UndoSettings ParseUndoSettings(const std::string& text, const std::string& path) {
  UndoSettings settings;
  std::istringstream lines(text);
  std::string line;
  // Blank and comment lines are counted too, so the number matches the one an editor shows.
  for (unsigned number = 1; std::getline(lines, line); ++number) {
    // Everything from the first # on is dropped, so a value cannot contain one.
    const std::string_view content = Trimmed(std::string_view(line).substr(0, line.find('#')));
    if (content.empty()) continue;
    const auto equals = content.find('=');
    const std::string_view key = Trimmed(content.substr(0, equals));
    // Without this test, npos + 1 would wrap to 0 and the whole line would be taken as the value.
    const std::string_view value =
        equals == std::string_view::npos ? std::string_view() : Trimmed(content.substr(equals + 1));
    if (equals == std::string_view::npos || !Take(settings, key, value)) {
      throw messages::UsageError(messages::texts::UnreadableSetting(
          messages::ShellQuote(path), std::to_string(number), messages::ShellQuote(content)));
    }
  }
  return settings;
}

UndoSettings ReadUndoSettings() {
  const std::string path = UndoSettingsPath();
  if (path.empty()) return {};
  std::ifstream file(path, std::ios::binary);
  // A file that cannot be opened, for whatever reason, gives the defaults.
  if (!file) return {};
  std::ostringstream text;
  text << file.rdbuf();
  return ParseUndoSettings(text.str(), path);
}

}  // namespace okikae::cli
