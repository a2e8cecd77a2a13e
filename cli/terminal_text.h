#pragma once
// A file's bytes shown on the terminal: decoded from the run's code page and
// written in the terminal's code set. Nothing that could act on the screen
// goes through as it is: a control byte is escaped before decoding (a code
// page may map one to another control), a byte that is no character of the
// code page is escaped as the messages escape it, and a control or
// bidirectional control character, or one the terminal cannot hold, is
// written as its number (\u202E).
#include <string>

#include "cli/code_page_conversion.h"
#include "text/text.h"

namespace okikae::cli {

class TerminalText {
 public:
  TerminalText(unsigned run_code_page, unsigned terminal_code_page);

  // `bytes` begin a character of the run's code page.
  std::string Shown(TextView bytes) const;

 private:
  void AppendDecoded(TextView bytes, std::string& out) const;
  void AppendCharacters(std::u32string_view text, std::string& out) const;

  CodePageConversion run_;
  CodePageConversion terminal_;
  // Printable ASCII bytes are the same characters in both code pages, and
  // go through as they are: most of most lines.
  bool ascii_as_is_;
};

}  // namespace okikae::cli
