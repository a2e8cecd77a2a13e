// The window as it opens on the screen this process was started with
// (QT_QPA_PLATFORM's screen, QT_SCALE_FACTOR): never larger than the
// screen's available area, at its designed place and size where that fits,
// its controls at their designed places either way, and a scroll bar only in
// a direction where the area is too small for the controls.
#include "gui/Unit1.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <QApplication>
#include <QListWidget>
#include <QScreen>
#include <QScrollBar>
#include <QStyle>
#include <QTest>

namespace okikae::gui {
namespace {

TEST(WindowFitTest, OpensWithinTheAvailableAreaAndScrollsTheRest) {
  PosixLocale locale;
  TForm1 form(locale);
  form.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
  const QRect available = form.screen()->availableGeometry();
  const QSize designed(TForm1::kClientWidth, TForm1::kClientHeight);
  const QSize frame(TForm1::kOuterWidth - TForm1::kClientWidth, TForm1::kOuterHeight - TForm1::kClientHeight);
  SCOPED_TRACE(QStringLiteral("available %1 x %2 at scale %3")
                   .arg(available.width()).arg(available.height())
                   .arg(form.devicePixelRatioF()).toStdString());
  // The window with the designed frame around it lies on the available area.
  const QRect outer(form.frameGeometry().topLeft(), form.size() + frame);
  EXPECT_TRUE(available.contains(outer)) << "window " << outer.width() << " x " << outer.height() << " at "
                                         << outer.x() << "," << outer.y();
  const QSize room = available.size() - frame;
  if (designed.width() <= room.width() && designed.height() <= room.height()) {
    EXPECT_EQ(form.size(), designed);
    if (available.contains(QRect(QPoint(TForm1::kLeft, TForm1::kTop), designed + frame))) {
      EXPECT_EQ(form.frameGeometry().topLeft(), QPoint(TForm1::kLeft, TForm1::kTop));
    }
  } else {
    EXPECT_TRUE(QTest::qWaitFor([&] {
      return form.verticalScrollBar()->isVisible() || form.horizontalScrollBar()->isVisible();
    })) << "what the window cannot show scrolls";
  }
  // A bar in one direction takes room across the other: there the window
  // grows by the bar where the area allows, so that no second bar comes.
  const QSize controls = form.widget()->size();
  const int bar = form.style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, &form);
  const bool down = form.verticalScrollBar()->isVisible();
  const bool across = form.horizontalScrollBar()->isVisible();
  EXPECT_EQ(down, controls.height() + (across ? bar : 0) > room.height()) << "vertical bar";
  EXPECT_EQ(across, controls.width() + (down ? bar : 0) > room.width()) << "horizontal bar";
  EXPECT_EQ(form.width(), std::min(room.width(), std::max(designed.width(), controls.width() + (down ? bar : 0))));
  EXPECT_EQ(form.height(), std::min(room.height(), std::max(designed.height(), controls.height() + (across ? bar : 0))));
  EXPECT_EQ(form.ListBox1->geometry(), QRect(408, 8, 441, 585)) << "controls stay at their places";
}

}  // namespace
}  // namespace okikae::gui
