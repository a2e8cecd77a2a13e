#pragma once
// The window's command line: a chosen code page and the files to start with
// (a file manager's "Open with" passes them), besides Qt's own options.
#include <optional>
#include <string>
#include <vector>

namespace okikae::gui {

struct WindowArguments {
  enum class Action { Run, Help, Version };
  Action action = Action::Run;
  std::optional<unsigned> code_page;  // --code-page N or --encoding NAME
  std::vector<std::string> paths;     // bytes exactly as given
};

// Reads the arguments after the program name. With `others_allowed`, an
// option that is none of ours is passed over (Qt's options are still among
// the arguments before Qt has seen them); otherwise it is a usage error.
// "--" ends the options. Throws messages::UsageError in the user's language.
WindowArguments ParseWindowArguments(const std::vector<std::string>& args, bool others_allowed);

std::string WindowUsageText();
std::string WindowHelpText();
std::string WindowVersionText();

}  // namespace okikae::gui
