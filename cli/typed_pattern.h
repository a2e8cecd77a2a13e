#pragma once
// A -s or -r text as typed: characters in the terminal's code set (the
// locale's), which the run searches for as bytes of its own code page.
#include <optional>
#include <string>

#include "text/text_model.h"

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

// `typed` as the run searches for it or writes it: converted from the
// terminal's code page where the run chose one (TypedPatternInCodePage),
// then every line break (LF, CR LF, lone CR) made CR LF as `model` reads the
// text. Every loaded file's line breaks are CR LF, and the window makes those
// typed into its boxes so: a text of several lines then finds the same lines,
// and a replacement puts no lone LF into a file. Throws as
// TypedPatternInCodePage does.
std::string TypedPattern(const std::string& typed, char option,
                         const std::optional<unsigned>& run_code_page, const TextModel& model);

// The code page of the locale's code set, by the locale's name
// (LC_ALL, LC_CTYPE, LANG) whatever code page the run chose.
unsigned TerminalCodePage();

}  // namespace okikae::cli
