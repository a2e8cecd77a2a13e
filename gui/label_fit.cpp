#include "gui/label_fit.h"

#include <QFontMetrics>
#include <QLabel>

namespace okikae::gui {

namespace {

// Below this a caption reads as squeezed; Qt's own "condensed" is 75.
constexpr int kNarrowestStretch = 80;

int CaptionWidth(const QLabel& label, const QFont& font) {
  return QFontMetrics(font).horizontalAdvance(label.text());
}

}  // namespace

void FitCaptionToWidth(QLabel* label) {
  QFont font = label->font();
  for (int stretch = QFont::Unstretched;
       stretch > kNarrowestStretch && CaptionWidth(*label, font) > label->width();) {
    font.setStretch(--stretch);
  }
  label->setFont(font);
  const int needed = CaptionWidth(*label, font) + 1;
  if (needed > label->width()) label->resize(needed, label->height());
}

}  // namespace okikae::gui
