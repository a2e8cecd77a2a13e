/*
 * Turns a typed text into the bytes the run works with, in two steps: from the terminal's code
 * page through UTF-32 to the run's, and then to uniform line breaks. TypedPattern is the way
 * through both steps and asks TerminalCodePage for the source code page. A text that cannot be
 * converted ends in a UsageError that names the option.
 */
#include "cli/typed_pattern.h"

#include <optional>
#include <string_view>

#include "charsets/code_page_charsets.h"
#include "cli/code_page_conversion.h"
#include "text/line_breaks.h"
#include "text/locale_posix.h"
#include "messages/option_texts.h"
#include "messages/shell_quote.h"
#include "messages/usage_error.h"

namespace okikae::cli {

namespace {

using messages::ShellQuote;
using messages::UsageError;

constexpr unsigned kAsciiCodePage = 20127;

std::string OptionName(char option) { return std::string("-") + option; }

// The first character of `text` that `run` cannot hold, as the terminal
// shows it.
std::string FirstUnheldCharacter(std::u32string_view text, const CodePageConversion& terminal,
                                 const CodePageConversion& run) {
  // Tries one code point at a time, encoding each alone.
  for (std::size_t i = 0; i < text.size(); ++i) {
    const std::u32string_view character = text.substr(i, 1);
    if (!run.EncodeHeld(character)) return terminal.EncodeHeld(character).value_or("");
  }
  // Reached when each character can be held by itself; the message then quotes an empty string.
  return "";
}

}  // namespace

std::string TypedPatternInCodePage(const std::string& typed, char option,
                                   unsigned terminal_code_page, unsigned run_code_page) {
  // Comes before any decoding, so on this way the bytes are not checked against a code set.
  if (terminal_code_page == run_code_page || terminal_code_page == kAsciiCodePage) return typed;
  const CodePageConversion terminal(terminal_code_page);
  const CodePageConversion run(run_code_page);
  const std::optional<std::u32string> text = terminal.DecodeValid(typed);
  if (!text) {
    throw UsageError(messages::texts::NotInLocaleCodeSet(OptionName(option),
                                                      charsets::CharsetNameOfCodePage(terminal_code_page)));
  }
  // The whole text is tried first; the character at fault is looked for only after that fails.
  if (std::optional<std::string> bytes = run.EncodeHeld(*text)) return std::move(*bytes);
  throw UsageError(messages::texts::CodePageCannotHold(OptionName(option), std::to_string(run_code_page),
                                                  ShellQuote(FirstUnheldCharacter(*text, terminal, run))));
}

std::string TypedPattern(const std::string& typed, char option,
                         const std::optional<unsigned>& run_code_page, const TextModel& model) {
  // Without a chosen code page the bytes stay, but line breaks are still made uniform. Below, that
  // step comes after the conversion, so the model sees the converted bytes.
  if (!run_code_page) return NormalizeLineBreaks(model, typed);
  return NormalizeLineBreaks(
      model, TypedPatternInCodePage(typed, option, TerminalCodePage(), *run_code_page));
}

unsigned TerminalCodePage() {
  PosixLocale locale;
  const std::optional<unsigned> named = locale.NamedCodePage();
  return named ? *named : locale.SystemCodePage();
}

}  // namespace okikae::cli
