#pragma once
// Access keys. Qt finds the button for Alt and its underlined letter wherever
// the focus is; the plain letter must do the same while the focus is on a
// control that takes no typed characters (a button or a check box). In a text
// box or a list the letter stays a key. Either way the button is pressed at
// once, so a key typed right after it goes where the focus is.
#include <QObject>

#include <vector>

class QAbstractButton;
class QWidget;

namespace okikae::gui {

// The letter behind "&" in a caption, upper-cased; a null QChar for none.
QChar AccessLetterOf(const QString& caption);

class PlainAccessKeys : public QObject {
 public:
  // `buttons`: the buttons whose captions carry access letters.
  PlainAccessKeys(QObject* parent, std::vector<QAbstractButton*> buttons);

  // Lets a plain letter typed while `control` has the focus press a button;
  // on a button, also presses it at once for its Alt shortcut.
  void WatchControl(QWidget* control);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QAbstractButton* ButtonForLetter(QChar letter) const;

  std::vector<QAbstractButton*> buttons_;
};

}  // namespace okikae::gui
