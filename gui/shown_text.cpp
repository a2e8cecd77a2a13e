/*
 * Makes text visible in two steps: bytes are decoded with the code page, then the result is walked
 * one UTF-16 unit at a time and each control character is swapped for an ASCII escape. Backslashes
 * already in the text stay single, so the output is for display only.
 */
#include "gui/shown_text.h"

namespace okikae::gui {

namespace {

bool IsBidiControl(char32_t c) {
  return c == 0x061C || c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) ||
         (c >= 0x2066 && c <= 0x2069);
}

bool IsEscaped(char32_t c) {
  return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x2028 || c == 0x2029 || IsBidiControl(c);
}

QString EscapeOf(char32_t c) {
  switch (c) {
    case u'\a': return QStringLiteral("\\a");
    case u'\b': return QStringLiteral("\\b");
    case u'\t': return QStringLiteral("\\t");
    case u'\n': return QStringLiteral("\\n");
    case u'\v': return QStringLiteral("\\v");
    case u'\f': return QStringLiteral("\\f");
    case u'\r': return QStringLiteral("\\r");
    default: break;
  }
  const QString hex = QString::number(static_cast<uint>(c), 16).toUpper();
  if (c <= 0x7F) return QStringLiteral("\\x") + hex.rightJustified(2, u'0');
  // U+0085 has the hex digits 85 and is padded to four, while U+202E already fills them.
  return QStringLiteral("\\u") + hex.rightJustified(4, u'0');
}

}  // namespace

QString WithControlsEscaped(QStringView text) {
  QString out;
  out.reserve(text.size());
  for (qsizetype i = 0; i < text.size(); ++i) {
    // Surrogate halves fall in none of the escaped ranges, so a character made of two units passes
    // through whole.
    const char32_t c = text[i].unicode();
    if (IsEscaped(c))
      out += EscapeOf(c);
    else
      out += text[i];
  }
  return out;
}

QString ShownFileName(std::string_view bytes, const CodePageText& code_page) {
  return WithControlsEscaped(code_page.Decode(TextView(bytes.data(), bytes.size())));
}

}  // namespace okikae::gui
