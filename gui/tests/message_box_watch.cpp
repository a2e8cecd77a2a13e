#include "gui/tests/message_box_watch.h"

#include <QAbstractButton>
#include <QApplication>
#include <QPushButton>

namespace okikae::gui {

MessageBoxWatch::MessageBoxWatch(WhileShown while_shown) : while_shown_(std::move(while_shown)) {
  // A timer fires only inside the box's own event loop, once it is shown.
  connect(&timer_, &QTimer::timeout, this, [this] { Poll(); });
  timer_.start(5);
}

void MessageBoxWatch::Poll() {
  auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
  if (!box || !box->isVisible()) return;
  SeenBox seen;
  seen.title = box->windowTitle();
  seen.text = box->text();
  seen.icon = box->icon();
  for (QAbstractButton* button : box->buttons()) {
    seen.button_texts << button->text();
    if (!button->icon().isNull()) seen.buttons_without_icons = false;
  }
  seen.ok_is_default_and_escape = box->defaultButton() && box->defaultButton() == box->escapeButton();
  seen.width = box->width();
  if (while_shown_) while_shown_();
  boxes_.push_back(seen);
  // Closed as by a press of its default button.
  if (box->defaultButton())
    box->defaultButton()->click();
  else
    box->reject();
}

}  // namespace okikae::gui
