#include "gui/typed_text_refusal.h"

namespace okikae::gui {

namespace {

// "U+1F600": the character is named by its code too, as it may be one that
// shows as nothing or as a box in the message's font.
QString CodeOf(const QString& character) {
  const char32_t code = character.isEmpty() ? 0 : QStringView(character).toUcs4().value(0);
  return QStringLiteral("U+") + QString::number(static_cast<uint>(code), 16).toUpper().rightJustified(4, u'0');
}

std::string MessageOf(const QString& box_name, const QString& character, const std::string& charset) {
  return (box_name + QStringLiteral(" の文字 ") + character + QStringLiteral(" (") + CodeOf(character) +
          QStringLiteral(") は ") + QString::fromStdString(charset) + QStringLiteral(" で表せません"))
      .toStdString();
}

}  // namespace

ENotHeldCharacterError::ENotHeldCharacterError(const QString& box_name, const QString& character,
                                               const std::string& charset)
    : std::runtime_error(MessageOf(box_name, character, charset)) {}

void RefuseCharacterNotHeld(const TextBoxView& box, const QString& box_name, const std::string& charset) {
  if (!box.CharacterNotHeld().isEmpty()) throw ENotHeldCharacterError(box_name, box.CharacterNotHeld(), charset);
}

}  // namespace okikae::gui
