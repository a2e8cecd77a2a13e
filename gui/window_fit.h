#pragma once
// How large the window opens on a screen's available area.
#include <QSize>

namespace okikae::gui {

// The client size: `designed` (never less than `controls`, the extent the
// controls cover) where `room` takes it. In a direction where it does not,
// the client takes the room there and scrolls; the other direction then
// grows by the scroll bar (`bar` wide) this needs, where `room` allows, so
// that the bar takes no room from the controls and brings no second bar.
QSize FittedClientSize(QSize designed, QSize controls, int bar, QSize room);

}  // namespace okikae::gui
