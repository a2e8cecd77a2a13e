#include "gui/code_page.h"

#include <QStringDecoder>
#include <QStringEncoder>

#include <optional>

#include "charsets/code_page_charsets.h"
#include "charsets/jis_forms.h"
#include "text/locale_posix.h"

namespace okikae::gui {

namespace {

bool IsBreak(QChar c) {
  return c == u'\n' || c == u'\r' || c == QChar::LineSeparator || c == QChar::ParagraphSeparator;
}

QChar FoldedJisForm(QChar c) {
  // Every fold is from one character of the first plane to another.
  return QChar(static_cast<char16_t>(charsets::FoldJisFormToCp932(c.unicode())));
}

// The characters of `text`, a lone surrogate as itself (which no converter
// takes), as the C library's converters take text.
std::u32string Ucs4Of(QStringView text) {
  std::u32string out;
  out.reserve(static_cast<std::size_t>(text.size()));
  for (qsizetype i = 0; i < text.size(); ++i) {
    const QChar c = text[i];
    if (c.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
      out += QChar::surrogateToUcs4(c, text[++i]);
      continue;
    }
    out += c.unicode();
  }
  return out;
}

// Unlike QString::fromUcs4, keeps a leading U+FEFF.
QString StringOf(std::u32string_view text) {
  QString out;
  out.reserve(static_cast<qsizetype>(text.size()));
  for (char32_t c : text) {
    if (QChar::requiresSurrogates(c)) {
      out += QChar(QChar::highSurrogate(c));
      out += QChar(QChar::lowSurrogate(c));
    } else {
      out += QChar(static_cast<char16_t>(c));
    }
  }
  return out;
}

std::unique_ptr<const charsets::JohabConverter> MakeJohab(const std::string& charset) {
  if (charset != charsets::kJohabCharset) return nullptr;
  return std::make_unique<const charsets::JohabConverter>();
}

// `charset`, or UTF-8 where Qt has no converter of that name.
std::string QtCharset(const std::string& charset) {
  return QStringEncoder(charset.c_str()).isValid() ? charset : std::string("UTF-8");
}

}  // namespace

CodePageText::CodePageText(const std::string& charset)
    : folds_jis_forms_(charsets::CharsetFoldsJisForms(charset)),
      johab_(MakeJohab(charset)),
      qt_charset_(QtCharset(charset)) {}

QString CodePageText::Decode(TextView bytes) const {
  if (johab_) return StringOf(johab_->DecodeShown(bytes));
  QStringDecoder decoder(qt_charset_.c_str());
  return decoder.decode(QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())));
}

Text CodePageText::Encode(const QString& text) const {
  const QString crlf = Typed(text);
  const QByteArray bytes = EncodeExactly(crlf);
  // A converter writes a marker of its own for what it cannot hold (CP932
  // gives FC FC); the boxes promise "?", one a character. A text that comes
  // back unchanged holds no such marker.
  if (Decode(TextView(bytes.constData(), static_cast<std::size_t>(bytes.size()))) == crlf)
    return Text(bytes.constData(), static_cast<std::size_t>(bytes.size()));
  return EncodeEachCharacter(crlf);
}

QByteArray CodePageText::EncodeExactly(QStringView text) const {
  if (johab_) {
    const std::optional<std::string> bytes = johab_->Encode(Ucs4Of(text));
    return bytes ? QByteArray(bytes->data(), static_cast<qsizetype>(bytes->size())) : QByteArray();
  }
  QStringEncoder encoder(qt_charset_.c_str());
  QByteArray bytes = encoder.encode(text);
  if (encoder.hasError()) bytes.clear();
  return bytes;
}

QString CodePageText::Folded(QStringView text) const {
  QString out = text.toString();
  if (folds_jis_forms_)
    for (QChar& c : out) c = FoldedJisForm(c);
  return out;
}

QString CodePageText::Typed(const QString& text) const {
  QString out;
  out.reserve(text.size() + text.size() / 16);
  for (qsizetype i = 0; i < text.size(); ++i) {
    const QChar c = text[i];
    if (c.isNull()) continue;
    if (!IsBreak(c)) {
      out += folds_jis_forms_ ? FoldedJisForm(c) : c;
      continue;
    }
    if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') ++i;
    out += u"\r\n";
  }
  return out;
}

QString CodePageText::AsHeld(QStringView character) const {
  if (character.size() == 1 && character[0].isNull()) return QString();
  const QString folded = Folded(character);
  const QByteArray bytes = EncodeExactly(folded);
  const TextView held(bytes.constData(), static_cast<std::size_t>(bytes.size()));
  if (!bytes.isEmpty() && Decode(held) == folded) return folded;
  return QStringLiteral("?");
}

std::optional<Text> CodePageText::EncodeHeld(QStringView text) const {
  const QString folded = Folded(text);
  const QByteArray bytes = EncodeExactly(folded);
  const TextView held(bytes.constData(), static_cast<std::size_t>(bytes.size()));
  if ((bytes.isEmpty() && !folded.isEmpty()) || Decode(held) != folded) return std::nullopt;
  return Text(held);
}

std::optional<QString> CodePageText::DecodeValid(TextView bytes) const {
  const std::optional<QString> text = DecodeStrictly(bytes);
  if (!text) return std::nullopt;
  const QByteArray back = EncodeExactly(*text);
  if (TextView(back.constData(), static_cast<std::size_t>(back.size())) != bytes) return std::nullopt;
  return text;
}

std::optional<QString> CodePageText::DecodeStrictly(TextView bytes) const {
  if (johab_) {
    const std::optional<std::u32string> text = johab_->Decode(bytes);
    if (!text) return std::nullopt;
    return StringOf(*text);
  }
  QStringDecoder decoder(qt_charset_.c_str());
  QString text = decoder.decode(QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())));
  if (decoder.hasError()) return std::nullopt;
  return text;
}

Text CodePageText::EncodeEachCharacter(const QString& text) const {
  Text out;
  qsizetype i = 0;
  while (i < text.size()) {
    const qsizetype units = (text[i].isHighSurrogate() && i + 1 < text.size()) ? 2 : 1;
    const QStringView character = QStringView(text).mid(i, units);
    const QByteArray bytes = EncodeExactly(character);
    const TextView held(bytes.constData(), static_cast<std::size_t>(bytes.size()));
    if (!bytes.isEmpty() && Decode(held) == character)
      out += held;
    else
      out += '?';
    i += units;
  }
  return out;
}

unsigned ActiveCodePage(PosixLocale& locale) {
  constexpr unsigned kUtf8CodePage = 65001;
  constexpr unsigned kAsciiCodePage = 20127;
  const std::optional<unsigned> named = locale.NamedCodePage();
  const unsigned active = named ? *named : locale.SystemCodePage();
  // Plain ASCII is the C locale's: no locale was chosen, and text on Linux is
  // then UTF-8, as Qt takes it too. Typed Japanese must not turn into "?".
  // Neither has lead bytes, so the text model is the same either way.
  return active == kAsciiCodePage ? kUtf8CodePage : active;
}

std::string ActiveCharset(PosixLocale& locale) {
  return charsets::CharsetNameOfCodePage(ActiveCodePage(locale));
}

}  // namespace okikae::gui
