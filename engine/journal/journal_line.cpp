/*
 * Turns a record's fields into one line of text and back. RecordLine escapes each field before it
 * joins them with tabs and adds the newline, so a tab or newline within a field never looks like a
 * separator. ReadRecord can therefore split at the tabs first and unescape afterwards. It takes a
 * line without its newline, which UnescapeField would refuse.
 */
#include "journal/journal_line.h"

namespace okikae::journal {

namespace {

bool NeedsEscape(unsigned char byte) { return byte < 0x20 || byte == 0x7f || byte == '\\'; }

int HexValue(char digit) {
  if (digit >= '0' && digit <= '9') return digit - '0';
  if (digit >= 'a' && digit <= 'f') return digit - 'a' + 10;
  if (digit >= 'A' && digit <= 'F') return digit - 'A' + 10;
  return -1;
}

}  // namespace

std::string EscapeField(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string field;
  field.reserve(bytes.size());
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    if (!NeedsEscape(byte)) {
      field.push_back(c);
      continue;
    }
    field.append("\\x");
    field.push_back(kDigits[byte >> 4]);
    field.push_back(kDigits[byte & 0xf]);
  }
  return field;
}

bool UnescapeField(std::string_view field, std::string& bytes) {
  bytes.clear();
  bytes.reserve(field.size());
  for (std::size_t i = 0; i < field.size(); ++i) {
    const auto byte = static_cast<unsigned char>(field[i]);
    if (byte != '\\') {
      if (NeedsEscape(byte)) return false;
      bytes.push_back(field[i]);
      continue;
    }
    // The count includes the backslash: \x41 at the very end leaves exactly 4 and passes, \x4
    // leaves 3 and is refused before anything past the end is read.
    if (field.size() - i < 4 || field[i + 1] != 'x') return false;
    const int high = HexValue(field[i + 2]);
    const int low = HexValue(field[i + 3]);
    if (high < 0 || low < 0) return false;
    bytes.push_back(static_cast<char>(high * 16 + low));
    i += 3;
  }
  return true;
}

std::string RecordLine(const std::vector<std::string>& fields) {
  std::string line;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (i > 0) line.push_back('\t');
    line.append(EscapeField(fields[i]));
  }
  line.push_back('\n');
  return line;
}

// An empty line gives one empty field, not none. On false, `fields` holds those read before the
// bad one.
bool ReadRecord(std::string_view line, std::vector<std::string>& fields) {
  fields.clear();
  std::size_t start = 0;
  for (;;) {
    const std::size_t tab = line.find('\t', start);
    const std::string_view field =
        line.substr(start, tab == std::string_view::npos ? std::string_view::npos : tab - start);
    std::string bytes;
    if (!UnescapeField(field, bytes)) return false;
    fields.push_back(std::move(bytes));
    if (tab == std::string_view::npos) return true;
    start = tab + 1;
  }
}

}  // namespace okikae::journal
