#pragma once
// --code-page N and --encoding NAME, shared by both programs: the code page
// they choose, which stands in for the locale's for the whole run.
#include <string_view>

namespace okikae::messages {

// The code page of "--code-page VALUE" (a number the text model knows) or
// "--encoding VALUE" (a known name). Throws UsageError, in the user's
// language and listing the known values, for anything else.
unsigned CodePageOfNumberOption(std::string_view value);
unsigned CodePageOfEncodingOption(std::string_view value);

}  // namespace okikae::messages
