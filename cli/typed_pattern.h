#pragma once
// A -s or -r text as typed: characters in the terminal's code set (the
// locale's), which the run searches for as bytes of its own code page.
#include <string>

namespace okikae::cli {

// `typed`, given with `option` ('s' or 'r'), as bytes of `run_code_page`,
// converted from `terminal_code_page` as the window converts what is typed
// into its boxes (the same characters held as the same bytes, the JIS forms
// folded under a Japanese code page), its line breaks left as they are. Unchanged when both code
// pages are one, or when the terminal's is plain ASCII (the C locale: no
// code set was chosen, so the bytes are taken as they are). Throws
// UsageError naming the option when `typed` is no text in the terminal's
// code set, or holds a character the run's code page cannot hold.
std::string TypedPatternInCodePage(const std::string& typed, char option,
                                   unsigned terminal_code_page, unsigned run_code_page);

// The code page of the locale's code set, by the locale's name
// (LC_ALL, LC_CTYPE, LANG) whatever code page the run chose.
unsigned TerminalCodePage();

}  // namespace okikae::cli
