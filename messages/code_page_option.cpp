/*
 * Turns an option's value into a code page number, or throws a UsageError that holds the value,
 * quoted for a shell, and the list of known ones.
 */
#include "messages/code_page_option.h"

#include <charconv>
#include <string>

#include "text/locale_posix.h"
#include "messages/catalogue.h"
#include "messages/shell_quote.h"
#include "messages/usage_error.h"

namespace okikae::messages {

unsigned CodePageOfNumberOption(std::string_view value) {
  unsigned number = 0;
  const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), number);
  // from_chars stops at the first character that is no digit, so the end check refuses "932x"; a
  // minus sign, an empty value or an overflow sets the error.
  if (error == std::errc() && end == value.data() + value.size() && !value.empty() &&
      IsKnownCodePage(number))
    return number;
  throw UsageError(Format(Tr("unknown code page %s; known code pages: %s"),
                          {ShellQuote(value), KnownCodePageNumbers()}));
}

unsigned CodePageOfEncodingOption(std::string_view value) {
  if (const auto code_page = CodePageOfEncodingName(value)) return *code_page;
  throw UsageError(Format(Tr("unknown encoding %s; known encodings: %s"),
                          {ShellQuote(value), KnownEncodingNames()}));
}

}  // namespace okikae::messages
