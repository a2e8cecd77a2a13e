#include "gui/window_fit.h"

#include <algorithm>

namespace okikae::gui {

QSize FittedClientSize(QSize designed, QSize controls, int bar, QSize room) {
  QSize size = designed.expandedTo(controls);
  // Twice: a bar that makes the client too wide for the room brings the
  // other bar, which may make it too tall.
  for (int pass = 0; pass < 2; ++pass) {
    if (size.height() > room.height()) size.setWidth(std::max(size.width(), controls.width() + bar));
    if (size.width() > room.width()) size.setHeight(std::max(size.height(), controls.height() + bar));
  }
  return size.boundedTo(room);
}

}  // namespace okikae::gui
