/*
 * Builds the window's fonts from one list of families, sized in pixels rather than points.
 */
#include "gui/window_font.h"

#include <QStringList>

namespace okikae::gui {

QFont GothicFont(int pixel_height) {
  QFont font;
  // Qt tries the families in this order.
  font.setFamilies({QStringLiteral("ＭＳ Ｐゴシック"), QStringLiteral("IPAPGothic")});
  font.setPixelSize(pixel_height);
  return font;
}

QFont WindowFont() {
  constexpr int kWindowTextHeight = 12;
  return GothicFont(kWindowTextHeight);
}

}  // namespace okikae::gui
