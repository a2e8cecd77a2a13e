#pragma once
// Conversion between a box's bytes (in the text model's code page) and the
// text Qt shows. Decoding is for display only; encoding is how typed or
// pasted text becomes a box's bytes.
#include <QString>

#include <memory>
#include <optional>
#include <string>

#include "charsets/johab_converter.h"
#include "text/text.h"

namespace okikae {
class PosixLocale;
}

namespace okikae::gui {

class CodePageText {
 public:
  // `charset` is a name from charsets::CharsetNameOfCodePage, such as
  // "CP932" or "UTF-8": Qt's converter of that name (ICU's), or for "JOHAB",
  // which Qt lacks, the C library's. An unknown name falls back to UTF-8 so
  // that the window still shows something.
  explicit CodePageText(const std::string& charset);

  // The bytes as characters; a byte that does not decode shows as a
  // substitution character. CR LF stays CR LF (the views treat it as one break).
  QString Decode(TextView bytes) const;

  // The characters as bytes: every line break (LF, CR, CR LF, U+2028,
  // U+2029) becomes CR LF, a NUL character is dropped (a text holds no NUL
  // byte), under a Japanese code page the JIS forms that input methods type become
  // the code page's own (charsets/jis_forms.h), and a character the code page
  // cannot hold becomes "?".
  Text Encode(const QString& text) const;

  // What one typed character (a code point, not a line break) becomes in a
  // box, as characters: itself, its code page's own form, "?", or nothing for
  // NUL. A box shows this, so that it never shows what it does not hold.
  QString AsHeld(QStringView character) const;

  // For a text typed elsewhere (a command line): its characters as bytes
  // with the JIS forms folded as Encode folds them, and nothing else
  // changed (line breaks stay as they are); nullopt when the code page
  // cannot hold one of them.
  std::optional<Text> EncodeHeld(QStringView text) const;
  // The bytes as characters; nullopt when they are no text in the code page
  // (a byte that does not decode, or that would not encode back to itself).
  std::optional<QString> DecodeValid(TextView bytes) const;

 private:
  // CR LF breaks, no NUL, JIS forms folded: the text as the code page
  // is asked to hold it.
  QString Typed(const QString& text) const;
  QString Folded(QStringView text) const;
  Text EncodeEachCharacter(const QString& text) const;
  // The bytes, or none when the converter reports a failure.
  QByteArray EncodeExactly(QStringView text) const;
  // The characters, or nullopt when the converter reports a failure.
  std::optional<QString> DecodeStrictly(TextView bytes) const;

  bool folds_jis_forms_;
  // Johab's converter, or null: Qt's converters of the name below.
  std::unique_ptr<const charsets::JohabConverter> johab_;
  // Qt's converters are made for each conversion and never moved: Qt 6.4's
  // ICU converters count what they substitute into the object they were
  // made in (a moved one into memory no longer its own) and keep the count
  // across resetState(), so only a fresh one says whether it substituted.
  std::string qt_charset_;
};

// The code page the window's text is typed and shown in under `locale`: the
// one chosen or named by the locale, or the system's when it names none that
// is known; UTF-8 where that is plain ASCII (the C locale).
unsigned ActiveCodePage(PosixLocale& locale);

// The charset of the window's code page under `locale`, by the name Qt's
// converters know it under (charsets/code_page_charsets.h).
std::string ActiveCharset(PosixLocale& locale);

}  // namespace okikae::gui
