/*
 * Turns the window's argument list into a WindowArguments and supplies the usage, help and version
 * texts. ParseWindowArguments hands ReadArguments the option table and a callback; the callback
 * passes its argument to Take, which records it in the one result captured by reference. The code
 * page can be chosen once, by number or by name, and a second choice ends the parse with a
 * UsageError instead of a result.
 */
#include "gui/window_arguments.h"

#include <array>

#include "arguments/read_arguments.h"
#include "messages/catalogue.h"
#include "messages/code_page_option.h"
#include "messages/option_texts.h"
#include "messages/usage_error.h"

#ifndef OKIKAE_VERSION
// A build that sets OKIKAE_VERSION must make it expand to a string, since WindowVersionText
// appends it to a std::string.
#define OKIKAE_VERSION "unknown"
#endif

namespace okikae::gui {

namespace {

using messages::Tr;
using messages::UsageError;

// The values start at 256, above any single-byte character code, so kHelp is 258 and cannot be
// mistaken for a one-letter option.
enum LongOnly { kCodePage = 256, kEncoding, kHelp, kVersion };

constexpr std::array<arguments::LongOption, 4> kLongOptions{{
    {"code-page", true, kCodePage},
    {"encoding", true, kEncoding},
    {"help", false, kHelp},
    {"version", false, kVersion},
}};

// Only the full names: a prefix of one may be an option of Qt's.
arguments::OptionTable Table(bool others_allowed) {
  return {"", kLongOptions,
          others_allowed ? arguments::Dialect::FullNamesAmongOthers : arguments::Dialect::FullNames};
}

void Choose(WindowArguments& parsed, unsigned code_page) {
  // Both options fill the same field, so "--code-page 932 --encoding shift_jis" is refused like a
  // repeated option, even if the two agree.
  if (parsed.code_page) throw UsageError(messages::texts::CodePageTwice());
  parsed.code_page = code_page;
}

// Takes one argument; false once it has chosen --help or --version.
bool Take(WindowArguments& parsed, const arguments::Argument& argument) {
  switch (argument.option) {
    // The value is converted before Choose runs, so an unknown value in a second option is
    // reported as unknown, not as a second choice.
    case kCodePage: Choose(parsed, messages::CodePageOfNumberOption(argument.value)); return true;
    case kEncoding: Choose(parsed, messages::CodePageOfEncodingOption(argument.value)); return true;
    case kHelp: parsed.action = WindowArguments::Action::Help; return false;
    case kVersion: parsed.action = WindowArguments::Action::Version; return false;
    // Whatever is none of the four options is kept as a path, in the order it comes and with
    // duplicates.
    default: parsed.paths.push_back(argument.value); return true;
  }
}

}  // namespace

WindowArguments ParseWindowArguments(const std::vector<std::string>& args, bool others_allowed) {
  WindowArguments parsed;
  arguments::ReadArguments(args, Table(others_allowed), [&parsed](const arguments::Argument& argument) {
    return Take(parsed, argument);
  });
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
