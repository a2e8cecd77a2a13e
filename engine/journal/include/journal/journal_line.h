#pragma once
// A journal is a text of lines, one record a line, its fields apart by tabs.
// A field may hold any bytes (a path, a search text): a tab, a line break, a
// backslash and every other control byte are written as \xHH, so that a
// record is always one line and reads back byte for byte.
#include <string>
#include <string_view>
#include <vector>

namespace okikae::journal {

std::string EscapeField(std::string_view bytes);
// False for a field no EscapeField made.
bool UnescapeField(std::string_view field, std::string& bytes);

// The fields joined into one line, with its line break.
std::string RecordLine(const std::vector<std::string>& fields);
// The line's fields, unescaped; false when one is not well formed.
bool ReadRecord(std::string_view line, std::vector<std::string>& fields);

}  // namespace okikae::journal
