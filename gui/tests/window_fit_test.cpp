// The window as it opens on the screen this process was started with
// (QT_QPA_PLATFORM's screen, QT_SCALE_FACTOR): never larger than the
// screen's available area, at its designed place and size where that fits,
// its controls at their designed places either way.
#include "gui/Unit1.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QListWidget>
#include <QScreen>
#include <QScrollBar>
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
    EXPECT_EQ(form.size(), designed.boundedTo(room));
    EXPECT_TRUE(QTest::qWaitFor([&] {
      return form.verticalScrollBar()->isVisible() || form.horizontalScrollBar()->isVisible();
    })) << "what the window cannot show scrolls";
  }
  EXPECT_EQ(form.ListBox1->geometry(), QRect(408, 8, 441, 585)) << "controls stay at their places";
}

}  // namespace
}  // namespace okikae::gui
