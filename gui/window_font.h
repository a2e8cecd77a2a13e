#pragma once
// The faces the window draws with: its own, and its labels' larger one. The
// message boxes take the window's, so that a box reads as part of it.
#include <QFont>

namespace okikae::gui {

// The designed face at `pixel_height`, or where it is missing the closest
// proportional gothic that Debian installs (fonts-ipafont-gothic).
QFont GothicFont(int pixel_height);

// The window's font: the gothic, 12 pixels high.
QFont WindowFont();

}  // namespace okikae::gui
