#pragma once
// The user's settings for the runs okikae-cli keeps to be undone, from
// $XDG_CONFIG_HOME/okikae/okikae-cli.conf (by default
// ~/.config/okikae/okikae-cli.conf): lines "key = value", "#" for a comment.
//
//   undo = yes | no           keep a journal of each run (--no-undo: not this once)
//   keep-runs = 20            how many runs are kept at most
//   keep-size = 2G            how many bytes the kept runs hold at most
//   copy-limit = 256M         the largest old file copied from another file system
//   free-space-floor = 5%     kept files never take a file system below this
#include <string>

#include "journal/journal_settings.h"

namespace okikae::cli {

struct UndoSettings {
  bool undo = true;
  journal::JournalSettings journal;
};

// The settings file's path; empty when no home is known.
std::string UndoSettingsPath();

// The settings, the defaults where the file is missing or says nothing.
// Throws UsageError naming the file and line of a setting that does not read.
UndoSettings ReadUndoSettings();
// The same from a text, `path` naming it in complaints.
UndoSettings ParseUndoSettings(const std::string& text, const std::string& path);

}  // namespace okikae::cli
