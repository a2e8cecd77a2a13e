// The command line converts its -s/-r texts with ICU's converters, which it
// opens itself, the window what is typed into its boxes with Qt's, which open
// ICU's of the same names (Johab, which ICU lacks, is the C library's in
// both): for every code page the programs take, both hold and refuse the same
// characters as the same bytes, and take the same bytes for the same text.
#include <gtest/gtest.h>

#include <QList>
#include <QString>

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "charsets/code_page_charsets.h"
#include "cli/code_page_conversion.h"
#include "text/locale_posix.h"
#include "gui/code_page.h"
#include "testsupport/named_rows.h"

namespace okikae {
namespace {

using test_support::PrintTo;

struct CodePageRow {
  std::string name;
  unsigned code_page;
};

std::vector<CodePageRow> KnownCodePages() {
  std::vector<CodePageRow> rows;
  for (unsigned code_page = 1; code_page <= 65535; ++code_page)
    if (IsKnownCodePage(code_page)) rows.push_back({"CodePage" + std::to_string(code_page), code_page});
  return rows;
}

// Every character of the first plane, lone surrogates too, and a spread of
// the others: emoji, the CJK extensions, the private use planes.
std::vector<char32_t> CharactersToTry() {
  std::vector<char32_t> characters;
  for (char32_t c = 0; c <= 0xFFFF; ++c) characters.push_back(c);
  for (char32_t c = 0x10000; c <= 0x10FFFF; c += 61) characters.push_back(c);
  for (char32_t c = 0x1F600; c <= 0x1F64F; ++c) characters.push_back(c);
  for (char32_t c = 0x20000; c <= 0x2000F; ++c) characters.push_back(c);
  return characters;
}

std::string Hex(const std::optional<std::string>& bytes) {
  if (!bytes) return "none";
  std::string out;
  char part[4];
  for (unsigned char byte : *bytes) {
    std::snprintf(part, sizeof part, "%02X", byte);
    out += part;
  }
  return out;
}

std::string Hex(const std::optional<std::u32string>& text) {
  if (!text) return "none";
  std::string out;
  char part[12];
  for (char32_t c : *text) {
    std::snprintf(part, sizeof part, "U+%04X ", static_cast<unsigned>(c));
    out += part;
  }
  return out;
}

// One character as a QString (QString::fromUcs4 would take U+FEFF for a
// byte order mark and drop it).
QString OneCharacter(char32_t c) {
  if (c < 0x10000) return QString(QChar(static_cast<char16_t>(c)));
  const QChar pair[] = {QChar(QChar::highSurrogate(c)), QChar(QChar::lowSurrogate(c))};
  return QString(pair, 2);
}

std::optional<std::u32string> AsUtf32(const std::optional<QString>& text) {
  if (!text) return std::nullopt;
  const QList<uint> units = text->toUcs4();
  return std::u32string(units.begin(), units.end());
}

// At most the first few disagreements, one a line, after how many there are.
class Disagreements {
 public:
  void Add(const std::string& line) {
    if (++count_ <= 40) lines_ += line + "\n";
  }
  int Count() const { return count_; }
  std::string Lines() const { return lines_; }

 private:
  int count_ = 0;
  std::string lines_;
};

class ConversionAgreement : public ::testing::TestWithParam<CodePageRow> {};

TEST_P(ConversionAgreement, HoldsTheSameCharactersAsTheSameBytes) {
  const unsigned code_page = GetParam().code_page;
  const gui::CodePageText window(charsets::CharsetNameOfCodePage(code_page));
  const cli::CodePageConversion command_line(code_page);
  Disagreements disagreements;
  int held = 0;
  for (char32_t c : CharactersToTry()) {
    const std::optional<std::string> by_window = window.EncodeHeld(OneCharacter(c));
    const std::optional<std::string> by_command_line = command_line.EncodeHeld(std::u32string(1, c));
    if (by_window) ++held;
    if (by_window != by_command_line) {
      char code[12];
      std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(c));
      disagreements.Add(std::string(code) + ": window " + Hex(by_window) + ", command line " +
                        Hex(by_command_line));
    }
  }
  EXPECT_GE(held, 128);
  EXPECT_EQ(disagreements.Count(), 0) << disagreements.Lines();
}

TEST_P(ConversionAgreement, TakesTheSameBytesForTheSameText) {
  const unsigned code_page = GetParam().code_page;
  const gui::CodePageText window(charsets::CharsetNameOfCodePage(code_page));
  const cli::CodePageConversion command_line(code_page);
  Disagreements disagreements;
  int valid = 0;
  for (unsigned length = 1; length <= 2; ++length) {
    for (unsigned value = 0; value < (1u << (8 * length)); ++value) {
      std::string bytes(length, '\0');
      for (unsigned i = 0; i < length; ++i) bytes[i] = static_cast<char>(value >> (8 * (length - 1 - i)));
      const std::optional<std::u32string> by_window = AsUtf32(window.DecodeValid(bytes));
      const std::optional<std::u32string> by_command_line = command_line.DecodeValid(bytes);
      if (by_window) ++valid;
      if (by_window != by_command_line)
        disagreements.Add(Hex(std::optional<std::string>(bytes)) + ": window " + Hex(by_window) +
                          ", command line " + Hex(by_command_line));
    }
  }
  // EUC-JP's third plane: 8F and two bytes.
  for (unsigned value = 0; value < 0x10000; ++value) {
    const std::string bytes{'\x8F', static_cast<char>(value >> 8), static_cast<char>(value)};
    const std::optional<std::u32string> by_window = AsUtf32(window.DecodeValid(bytes));
    const std::optional<std::u32string> by_command_line = command_line.DecodeValid(bytes);
    if (by_window != by_command_line)
      disagreements.Add(Hex(std::optional<std::string>(bytes)) + ": window " + Hex(by_window) +
                        ", command line " + Hex(by_command_line));
  }
  EXPECT_GE(valid, 128);
  EXPECT_EQ(disagreements.Count(), 0) << disagreements.Lines();
}

// Texts of more than one character, where a converter could take characters
// together: a byte order mark at the start or further on, a letter and the
// accent after it (which CP1255 and CP1258 hold as two bytes), Hebrew points;
// Hangul, the backslash and won sign that share Johab's 5C, and the
// character some converters take for their substitute.
TEST_P(ConversionAgreement, HoldsTheSameTexts) {
  const unsigned code_page = GetParam().code_page;
  const gui::CodePageText window(charsets::CharsetNameOfCodePage(code_page));
  const cli::CodePageConversion command_line(code_page);
  const std::u32string texts[] = {
      U"\uFEFF",        U"a\uFEFF",      U"\uFEFFa",       U"A\u0300",
      U"a\u0301b",      U"\u1EA0",       U"\u05D1\u05BC", U"\uFB31",
      U"\u301C\u00A5~", U"\u65E7\u306E", U"\u0000a\r\n",  U"\uD55C\uAD6D\uC5B4",
      U"C:\\\u20A9",   U"a\uFFFDb"};
  for (const std::u32string& text : texts) {
    QString typed;
    for (char32_t c : text) typed += OneCharacter(c);
    const std::optional<std::string> by_window = window.EncodeHeld(typed);
    EXPECT_EQ(command_line.EncodeHeld(text), by_window) << Hex(std::optional<std::u32string>(text));
    if (!by_window) continue;
    EXPECT_EQ(command_line.DecodeValid(*by_window), AsUtf32(window.DecodeValid(*by_window)))
        << Hex(by_window);
  }
}

INSTANTIATE_TEST_SUITE_P(KnownCodePages, ConversionAgreement, ::testing::ValuesIn(KnownCodePages()),
                         test_support::RowName());

}  // namespace
}  // namespace okikae
