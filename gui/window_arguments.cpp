#include "gui/window_arguments.h"

#include <string_view>

#include "messages/catalogue.h"
#include "messages/code_page_option.h"
#include "messages/shell_quote.h"
#include "messages/usage_error.h"

#ifndef OKIKAE_VERSION
#define OKIKAE_VERSION "unknown"
#endif

namespace okikae::gui {

namespace {

using messages::Format;
using messages::Tr;
using messages::UsageError;

// "--code-page=N" or "--code-page N": the value, taking the next argument
// when needed; nullopt when `arg` is not this option.
std::optional<std::string> ValueOf(std::string_view option, const std::vector<std::string>& args,
                                   std::size_t& next) {
  const std::string_view arg = args[next - 1];
  if (arg == option) {
    if (next >= args.size())
      throw UsageError(Format(Tr("option %s requires an argument"), {messages::ShellQuote(option)}));
    return args[next++];
  }
  if (arg.starts_with(option) && arg.size() > option.size() && arg[option.size()] == '=')
    return std::string(arg.substr(option.size() + 1));
  return std::nullopt;
}

void Choose(WindowArguments& parsed, unsigned code_page) {
  if (parsed.code_page) throw UsageError(Tr("the code page given more than once"));
  parsed.code_page = code_page;
}

}  // namespace

WindowArguments ParseWindowArguments(const std::vector<std::string>& args, bool others_allowed) {
  WindowArguments parsed;
  bool options_ended = false;
  std::size_t next = 0;
  while (next < args.size()) {
    const std::string& arg = args[next++];
    if (options_ended || arg == "-" || !arg.starts_with('-')) {
      parsed.paths.push_back(arg);
    } else if (arg == "--") {
      options_ended = true;
    } else if (auto number = ValueOf("--code-page", args, next)) {
      Choose(parsed, messages::CodePageOfNumberOption(*number));
    } else if (auto name = ValueOf("--encoding", args, next)) {
      Choose(parsed, messages::CodePageOfEncodingOption(*name));
    } else if (arg == "--help") {
      parsed.action = WindowArguments::Action::Help;
      return parsed;
    } else if (arg == "--version") {
      parsed.action = WindowArguments::Action::Version;
      return parsed;
    } else if (!others_allowed) {
      throw UsageError(Format(Tr("unrecognized option %s"), {messages::ShellQuote(arg)}));
    }
  }
  return parsed;
}

std::string WindowUsageText() {
  return Tr("Usage: okikae [--code-page N | --encoding NAME] [--] [FILE]...\n"
            "Try 'okikae --help' for more information.\n");
}

std::string WindowHelpText() {
  return Tr("Usage: okikae [--code-page N | --encoding NAME] [--] [FILE]...\n"
            "Open the window that replaces one text by another in a batch of text files,\n"
            "with the FILEs in its list as if they had been dropped on it.\n"
            "\n"
            "      --code-page N    type, show and convert text in code page N (932, 936,\n"
            "                       949, 950, 20932, 65001, 1250 to 1258, ...), whatever\n"
            "                       the locale\n"
            "      --encoding NAME  the same by name (shift_jis, euc-jp, gbk, big5, uhc,\n"
            "                       utf-8, ...)\n"
            "      --help           display this help and exit\n"
            "      --version        output version information and exit\n");
}

std::string WindowVersionText() { return std::string("okikae ") + OKIKAE_VERSION + "\n"; }

}  // namespace okikae::gui
