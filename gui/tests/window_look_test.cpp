// What the window looks like at a glance, at the scale this process was
// started with (QT_SCALE_FACTOR): no label's caption runs into the control
// laid out beside it, and the message boxes speak in the window's face.
#include "gui/Unit1.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFontInfo>
#include <QFontMetrics>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <functional>

#include "gui/message_boxes.h"
#include "gui/tests/message_box_watch.h"
#include "gui/tests/window_controls.h"
#include "testsupport/named_rows.h"

namespace okikae::gui {
namespace {

using test_support::PrintTo;

// Each test gets its own window, already shown when the test body runs; a fatal failure in SetUp
// keeps the body from running.
class WindowLook : public ::testing::Test {
 protected:
  void SetUp() override {
    form_.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form_));
  }

  // Declared before form_, which is built from it: members are constructed in this order and
  // destroyed in reverse, so the locale outlives the window.
  PosixLocale locale_;
  TForm1 form_{locale_};
};

// A label, and the x its caption must end before.
struct RoomRow {
  const char* name;
  const char* label;
  // A function, not a number, because the rows are built before any window exists; it is asked
  // once the test's own window is up.
  std::function<int(TForm1&)> bound;
};

class LabelRoom : public WindowLook, public ::testing::WithParamInterface<RoomRow> {};

TEST_P(LabelRoom, CaptionEndsBeforeTheControlBesideIt) {
  auto* label = qobject_cast<QLabel*>(ControlNamed(form_, GetParam().label));
  // Null both when no control has that name and when the one found is not a QLabel.
  ASSERT_NE(label, nullptr);
  // The caption's end is measured from the label's left edge with the label's own font: at x 10
  // with an advance of 90 it ends at 100, so the bound must be at least 101, while the label
  // itself may end exactly on its bound.
  const int caption_end = label->x() + label->fontMetrics().horizontalAdvance(label->text());
  EXPECT_LT(caption_end, GetParam().bound(form_)) << "caption ends at " << caption_end;
  EXPECT_LE(label->x() + label->width(), GetParam().bound(form_)) << "the label itself";
  EXPECT_EQ(label->font().pixelSize(), 19) << "condensed, not made smaller";
}

// QRect::right() is the last column inside the rectangle, hence the + 1 in the list's row: a list
// at x 408 and 441 wide has right() 848, and its bound is 849.
INSTANTIATE_TEST_SUITE_P(
    Labels, LabelRoom,
    ::testing::Values(
        RoomRow{"BeforeLabelAndItsClearButton", "Label1", [](TForm1& f) { return f.Button4->x(); }},
        RoomRow{"AfterLabelAndItsClearButton", "Label2", [](TForm1& f) { return f.Button5->x(); }},
        RoomRow{"DropLabelAndTheReplaceButton", "Label6", [](TForm1& f) { return f.Button1->x(); }},
        RoomRow{"FileListLabelUnderTheList", "Label5",
                [](TForm1& f) { return f.ListBox1->geometry().right() + 1; }}),
    test_support::RowName());

struct BoxRow {
  const char* name;
  // Must not return before the box is closed, since the watch polls from the event loop that runs
  // meanwhile.
  std::function<void()> show;
};

class BoxFace : public WindowLook, public ::testing::WithParamInterface<BoxRow> {};

TEST_P(BoxFace, IsTheWindowsFace) {
  QFont text_font;
  QFont button_font;
  // Runs from the watch's timer while the box is still open, so the fonts are copied out for the
  // checks after it has closed.
  MessageBoxWatch watch([&] {
    QWidget* box = QApplication::activeModalWidget();
    if (auto* text = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"))) text_font = text->font();
    if (auto* button = box->findChild<QPushButton*>()) button_font = button->font();
  });
  GetParam().show();
  // With no box the fonts would still be default ones, and a second box would overwrite those of
  // the first.
  ASSERT_EQ(watch.Boxes().size(), 1u);
  // QFontInfo gives the family really used after font matching, not just the one asked for.
  EXPECT_EQ(QFontInfo(text_font).family().toStdString(), QFontInfo(form_.font()).family().toStdString());
  EXPECT_EQ(text_font.pixelSize(), form_.font().pixelSize());
  EXPECT_EQ(QFontInfo(button_font).family().toStdString(),
            QFontInfo(form_.Button1->font()).family().toStdString());
}

INSTANTIATE_TEST_SUITE_P(
    Boxes, BoxFace,
    ::testing::Values(BoxRow{"Finished", [] { ShowCompletionBox(u"okikae"_qs, u"Finished!"_qs); }},
                      BoxRow{"Error", [] { ShowErrorBox(u"okikae"_qs, u"ファイル x は開けません."_qs); }}),
    test_support::RowName());

}  // namespace
}  // namespace okikae::gui
