#include "gui/access_keys.h"

#include <QAbstractButton>
#include <QKeyEvent>

namespace okikae::gui {

QChar AccessLetterOf(const QString& caption) {
  for (qsizetype i = 0; i + 1 < caption.size(); ++i) {
    if (caption[i] != u'&') continue;
    if (caption[i + 1] == u'&') {  // "&&" is a literal ampersand
      ++i;
      continue;
    }
    return caption[i + 1].toUpper();
  }
  return QChar();
}

PlainAccessKeys::PlainAccessKeys(QObject* parent, std::vector<QAbstractButton*> buttons)
    : QObject(parent), buttons_(std::move(buttons)) {}

void PlainAccessKeys::WatchControl(QWidget* control) { control->installEventFilter(this); }

bool PlainAccessKeys::eventFilter(QObject* watched, QEvent* event) {
  // Qt answers Alt and the letter with an animated click that fires about
  // 100 ms later, so a key typed right after Alt+Q would land in the box and
  // then be wiped by the clear. The button is pressed at once instead.
  if (event->type() == QEvent::Shortcut) {
    for (QAbstractButton* button : buttons_) {
      if (button == watched && button->isEnabled()) {
        button->click();
        return true;
      }
    }
    return QObject::eventFilter(watched, event);
  }
  if (event->type() != QEvent::KeyPress) return QObject::eventFilter(watched, event);
  const auto* key = static_cast<QKeyEvent*>(event);
  // Shift only changes the letter's case; other modifiers make it no
  // plain letter (Alt+letter is Qt's own shortcut).
  if ((key->modifiers() & ~Qt::ShiftModifier) != Qt::NoModifier || key->text().size() != 1)
    return QObject::eventFilter(watched, event);
  QAbstractButton* button = ButtonForLetter(key->text()[0].toUpper());
  if (!button || !button->isEnabled()) return QObject::eventFilter(watched, event);
  // Pressed at once, with the focus left where it is.
  button->click();
  return true;
}

QAbstractButton* PlainAccessKeys::ButtonForLetter(QChar letter) const {
  if (letter.isNull()) return nullptr;
  for (QAbstractButton* button : buttons_)
    if (AccessLetterOf(button->text()) == letter) return button;
  return nullptr;
}

}  // namespace okikae::gui
