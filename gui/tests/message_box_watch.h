#pragma once
// Closes the modal message boxes that a test provokes, as a user would,
// and remembers what each showed.
#include <QMessageBox>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <functional>
#include <vector>

namespace okikae::gui {

struct SeenBox {
  QString title;
  QString text;
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  QStringList button_texts;
  bool buttons_without_icons = true;
  bool ok_is_default_and_escape = false;
  int width = 0;  // the box's own, without the window manager's frame
};

class MessageBoxWatch : public QObject {
 public:
  // Called while each box is shown, before it is closed: for checks of the
  // window's state at the moment the user sees the box.
  using WhileShown = std::function<void()>;

  explicit MessageBoxWatch(WhileShown while_shown = {});

  const std::vector<SeenBox>& Boxes() const { return boxes_; }

 private:
  void Poll();

  WhileShown while_shown_;
  std::vector<SeenBox> boxes_;
  QTimer timer_;
};

}  // namespace okikae::gui
