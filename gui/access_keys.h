#pragma once
// The plain-letter half of the access keys. Qt presses a button for Alt and
// its underlined letter wherever the focus is; the plain letter must do the
// same while the focus is on a control that takes no typed characters (a
// button or a check box). In a text box or a list the letter stays a key.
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

  // Lets a plain letter typed while `control` has the focus press a button.
  void WatchControl(QWidget* control);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QAbstractButton* ButtonForLetter(QChar letter) const;

  std::vector<QAbstractButton*> buttons_;
};

}  // namespace okikae::gui
