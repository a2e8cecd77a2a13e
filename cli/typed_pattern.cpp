#include "cli/typed_pattern.h"

#include <optional>

#include "text/locale_posix.h"
#include "gui/code_page.h"
#include "messages/catalogue.h"
#include "messages/shell_quote.h"
#include "messages/usage_error.h"

namespace okikae::cli {

namespace {

using messages::Format;
using messages::ShellQuote;
using messages::Tr;
using messages::UsageError;

constexpr unsigned kAsciiCodePage = 20127;

std::string OptionName(char option) { return std::string("-") + option; }

// The first character of `text` that `run` cannot hold, as the terminal
// shows it.
std::string FirstUnheldCharacter(const QString& text, const gui::CodePageText& terminal,
                                 const gui::CodePageText& run) {
  qsizetype i = 0;
  while (i < text.size()) {
    const qsizetype units = (text[i].isHighSurrogate() && i + 1 < text.size()) ? 2 : 1;
    const QStringView character = QStringView(text).mid(i, units);
    if (!run.EncodeHeld(character)) return terminal.EncodeHeld(character).value_or("");
    i += units;
  }
  return "";
}

}  // namespace

std::string TypedPatternInCodePage(const std::string& typed, char option,
                                   unsigned terminal_code_page, unsigned run_code_page) {
  if (terminal_code_page == run_code_page || terminal_code_page == kAsciiCodePage) return typed;
  const gui::CodePageText terminal(gui::CharsetNameOfCodePage(terminal_code_page));
  const gui::CodePageText run(gui::CharsetNameOfCodePage(run_code_page));
  const std::optional<QString> text = terminal.DecodeValid(typed);
  if (!text) {
    throw UsageError(Format(Tr("option %s: the text is not valid in the locale's code set (%s)"),
                            {OptionName(option), gui::CharsetNameOfCodePage(terminal_code_page)}));
  }
  if (std::optional<Text> bytes = run.EncodeHeld(*text)) return std::move(*bytes);
  throw UsageError(Format(Tr("option %s: code page %s cannot hold the character %s"),
                          {OptionName(option), std::to_string(run_code_page),
                           ShellQuote(FirstUnheldCharacter(*text, terminal, run))}));
}

unsigned TerminalCodePage() {
  PosixLocale locale;
  const std::optional<unsigned> named = locale.NamedCodePage();
  return named ? *named : locale.SystemCodePage();
}

}  // namespace okikae::cli
