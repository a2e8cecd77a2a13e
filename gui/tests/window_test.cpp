/*
 * Drives the real window with clicks, key presses, drops and locale changes, then checks what its
 * controls, list, text boxes, files and message boxes hold. The fixture gives each test a shown,
 * active window and a folder for its files. A test under another locale sets LC_ALL in a block,
 * sends the window a locale change inside it and another after it, so that the shared text model
 * follows the environment both ways. A test that expects a message box creates its watch before
 * the action and reads the recorded boxes afterwards; a callback given to the watch looks at the
 * window while the box is open.
 */
#include "gui/Unit1.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QClipboard>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QStyle>
#include <QInputMethodEvent>
#include <QMenu>
#include <QRegularExpression>
#include <QLabel>
#include <QMimeData>
#include <QDropEvent>
#include <QUrl>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "failures/failures.h"
#include "text/process_text_model.h"
#include "gui/application.h"
#include "gui/qt_translation.h"
#include "gui/tests/message_box_watch.h"
#include "gui/tests/window_controls.h"
#include "messages/catalogue.h"
#include "testsupport/locale_environment.h"
#include "testsupport/named_rows.h"
#include "testsupport/privileges.h"
#include "testsupport/small_file_system.h"
#include "testsupport/temp_folder.h"
#include "testsupport/text_model_scope.h"

namespace okikae::gui {
namespace {

using test_support::PrintTo;


using test_support::ReadFile;
using test_support::WriteFile;

// Polled after an access key: while one of the five push buttons is still held down, its click may
// not have happened yet, so the boxes are not read before this turns true. The check box is not
// looked at.
bool NoButtonDown(TForm1& form) {
  for (QAbstractButton* b : {form.Button1, form.Button2, form.Button3, form.Button4, form.Button5})
    if (b->isDown()) return false;
  return true;
}

// Every test runs on a new fixture object, so list entries, selections and files left by one test
// do not reach the next.
class WindowTest : public ::testing::Test {
 protected:
  // The window must be active before a test sends keys, because QApplication::focusWidget() is
  // null while no window of the application has the focus. The fatal assertion in SetUp keeps the
  // test body from running on an inactive window.
  void SetUp() override {
    form_ = std::make_unique<TForm1>(locale_);
    form_->FormCreate();
    form_->show();
    QApplication::setActiveWindow(form_.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(form_.get()));
  }

  TForm1& Form() { return *form_; }

  // Sets a pattern box as the user would: clear it, then type.
  void Type(QPushButton* clear, TextBoxView* memo, const char* text) {
    // A new box holds one line break, and typing without the clear would leave it behind the text,
    // "abc\r\n" instead of "abc". The caller must pass the clear button that belongs to the box;
    // nothing here checks the pair.
    clear->click();
    memo->setFocus();
    QTest::keyClicks(memo, text);
  }

  // Builds the name and creates nothing, so a test can also use it for an entry that must not
  // exist.
  std::string Path(const char* name) const { return dir_ / name; }

  // A test that changes the locale leaves the model to the next as it found it.
  test_support::ScopedProcessTextModel text_model_;
  // The order of these members matters: they are destroyed from last to first. The window goes
  // before the folder and before the locale object it was built with, and the saved text model is
  // put back last, when no window is left.
  PosixLocale locale_;
  test_support::TempDir dir_;
  std::unique_ptr<TForm1> form_;
};

// ---- layout

struct Placement {
  const char* name;  // the control's object name
  QRect geometry;
  QString caption;
};

// Returns the text with its access key marker, so the table spells "置換(&Z)" with the "&". The
// check box counts as a button here. Text boxes and the list give an empty string, which equals
// the QString() in their rows.
QString CaptionOf(QWidget* w) {
  if (auto* label = qobject_cast<QLabel*>(w)) return label->text();
  if (auto* button = qobject_cast<QAbstractButton*>(w)) return button->text();
  return QString();
}

TEST_F(WindowTest, EveryControlAtItsPlaceWithItsCaption) {
  const Placement table[] = {
      {"Label1", {8, 8, 178, 19}, u"変換前の文章(before)"_qs},
      {"Label2", {8, 160, 165, 19}, u"変換後の文章(after)"_qs},
      {"Label3", {8, 306, 57, 19}, u"変換前"_qs},
      {"Label4", {8, 491, 57, 19}, u"変換後"_qs},
      {"Label5", {792, 604, 54, 19}, u"file list"_qs},
      {"Label6", {408, 600, 111, 19}, u"Drop Files★"_qs},
      {"Memo1", {8, 32, 393, 121}, QString()},
      {"Memo2", {8, 184, 393, 113}, QString()},
      {"ListBox1", {408, 8, 441, 585}, QString()},
      {"Button1", {544, 600, 49, 25}, u"置換(&Z)"_qs},
      {"Memo3", {8, 328, 393, 153}, QString()},
      {"Memo4", {8, 512, 393, 129}, QString()},
      {"Button2", {688, 600, 91, 25}, u"リスト全消去(&C)"_qs},
      {"Button3", {603, 600, 75, 25}, u"選択消去(&X)"_qs},
      {"CheckBox1", {408, 640, 137, 17}, u"バックアップ自動生成"_qs},
      {"Button4", {192, 4, 89, 25}, u"clear(&Q)"_qs},
      {"Button5", {192, 156, 89, 25}, u"clear(&W)"_qs},
  };
  // Geometry is relative to the parent widget. The table's coordinates therefore hold inside the
  // scrolled widget wherever the window stands, but only if that widget is each control's direct
  // parent, which the loop checks first.
  QWidget* client = Form().widget();
  for (const Placement& p : table) {
    SCOPED_TRACE(p.name);
    QWidget* w = ControlNamed(Form(), p.name);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->parentWidget(), client);
    if (auto* label = qobject_cast<QLabel*>(w)) {
      // A label is at least as wide as laid out, and wide enough for its caption.
      EXPECT_EQ(w->pos(), p.geometry.topLeft());
      EXPECT_EQ(w->height(), p.geometry.height());
      // Width is a lower bound because the caption's width depends on the font the machine
      // resolves; a fixed width could cut the caption off. Place and height stay exact.
      EXPECT_GE(w->width(), p.geometry.width());
      EXPECT_GE(w->width(), label->fontMetrics().horizontalAdvance(label->text()));
    } else {
      EXPECT_EQ(w->geometry(), p.geometry);
    }
    EXPECT_EQ(CaptionOf(w), p.caption);
    EXPECT_TRUE(w->isVisible());
    EXPECT_TRUE(w->isEnabled());
  }
}

TEST_F(WindowTest, WindowCaptionPlaceAndColour) {
  EXPECT_EQ(Form().windowTitle(), u"ソラムネ"_qs);
  EXPECT_EQ(Form().frameGeometry().topLeft(), QPoint(7, 7));
  EXPECT_EQ(Form().size(), QSize(TForm1::kClientWidth, TForm1::kClientHeight));
  EXPECT_EQ(Form().palette().color(QPalette::Window), QColor(166, 202, 240));
  EXPECT_EQ(Form().widget()->palette().color(QPalette::Window), QColor(166, 202, 240));
  // The palette only names the colour. A child widget fills its own background with it when this
  // flag is set.
  EXPECT_TRUE(Form().widget()->autoFillBackground());
}

TEST_F(WindowTest, FontsAskForTheDesignedFaceAndFallBackToIpaGothic) {
  const QFont window = Form().font();
  // Qt tries the families in this order, so the designed face must come first. The pixelSize()
  // checks also hold that the size is set in pixels: it returns -1 for a font sized in points.
  EXPECT_EQ(window.families(), (QStringList{u"ＭＳ Ｐゴシック"_qs, u"IPAPGothic"_qs}));
  EXPECT_EQ(window.pixelSize(), 12);
  EXPECT_EQ(Form().Button1->font().pixelSize(), 12);
  EXPECT_EQ(Form().Memo1->font().pixelSize(), 12);
  for (QLabel* label : {Form().Label1, Form().Label2, Form().Label3, Form().Label4, Form().Label5}) {
    EXPECT_EQ(label->font().pixelSize(), 19);
    EXPECT_FALSE(label->font().bold());
    EXPECT_FALSE(label->font().italic());
  }
  const QFont drop = Form().Label6->font();
  EXPECT_EQ(drop.pixelSize(), 19);
  EXPECT_TRUE(drop.bold());
  EXPECT_TRUE(drop.italic());
  EXPECT_EQ(Form().Label6->palette().color(QPalette::WindowText), QColor(0, 0, 255));
  // Without the designed face, fontconfig must land on the IPA gothic.
  const QString resolved = QFontInfo(window).family();
  // QFontInfo reports the font that was really matched, not the one asked for. Either face passes,
  // since a machine may have the designed one installed.
  EXPECT_TRUE(resolved.contains(u"IPA"_qs) || resolved == u"ＭＳ Ｐゴシック"_qs) << resolved.toStdString();
}

TEST_F(WindowTest, SmallWindowScrollsAndNothingMoves) {
  EXPECT_FALSE(Form().horizontalScrollBar()->isVisible());
  EXPECT_FALSE(Form().verticalScrollBar()->isVisible());
  // 400 x 300 is smaller than the designed client size both ways, so both bars must come; 1200 x
  // 900 is larger, so they go again. The list's geometry is relative to the scrolled widget and
  // must be the same in both states, as controls scroll and are not laid out anew.
  Form().resize(400, 300);
  EXPECT_TRUE(QTest::qWaitFor([&] { return Form().horizontalScrollBar()->isVisible(); }));
  EXPECT_TRUE(Form().verticalScrollBar()->isVisible());
  EXPECT_EQ(Form().ListBox1->geometry(), QRect(408, 8, 441, 585));
  Form().resize(1200, 900);
  EXPECT_TRUE(QTest::qWaitFor([&] { return !Form().horizontalScrollBar()->isVisible(); }));
  EXPECT_EQ(Form().ListBox1->geometry(), QRect(408, 8, 441, 585));
}

// ---- initial content, clear buttons

TEST_F(WindowTest, StartsWithOneLineBreakInEveryBoxAndAnEmptyList) {
  // WholeText() gives the content the box holds, with line ends as CR LF, whereas toPlainText()
  // gives what is displayed, with LF alone. The tests compare one or the other on purpose.
  for (TextBoxView* memo : {Form().Memo1, Form().Memo2, Form().Memo3, Form().Memo4}) {
    EXPECT_EQ(memo->Box().WholeText(), "\r\n");
    EXPECT_EQ(memo->Box().SelectionLength(), 0u);
  }
  EXPECT_EQ(Form().ListBox1->Count(), 0u);
  EXPECT_FALSE(Form().CheckBox1->isChecked());
  EXPECT_EQ(QApplication::focusWidget(), Form().Memo1);
  EXPECT_FALSE(Form().Memo1->textCursor().hasSelection());
}

TEST_F(WindowTest, TypingAfterStartKeepsTheLineBreakAndAfterClearDoesNot) {
  QTest::keyClicks(Form().Memo1, "abc");
  // The typed text stands before the line break, which shows that the caret starts at the top of
  // the box and that the initial break is real content, not a placeholder.
  EXPECT_EQ(Form().Memo1->Box().WholeText(), "abc\r\n");
  Type(Form().Button4, Form().Memo1, "abc");
  EXPECT_EQ(Form().Memo1->Box().WholeText(), "abc");
}

// Button4 belongs to Memo1 and Button5 to Memo2. After each click the neighbouring box is read
// too, since a clear that reached the wrong box would otherwise go unseen.
TEST_F(WindowTest, ClearButtonsEmptyOnlyTheirBox) {
  Form().Button4->click();
  EXPECT_EQ(Form().Memo1->Box().WholeText(), "");
  EXPECT_TRUE(Form().Memo1->toPlainText().isEmpty());
  EXPECT_EQ(Form().Memo2->Box().WholeText(), "\r\n");
  Form().Button5->click();
  Form().Button5->click();  // on an empty box
  EXPECT_EQ(Form().Memo2->Box().WholeText(), "");
  EXPECT_EQ(Form().Memo3->Box().WholeText(), "\r\n");
  EXPECT_EQ(Form().Memo4->Box().WholeText(), "\r\n");
}

// ---- keyboard

TEST_F(WindowTest, TabOrderForwardAndBack) {
  const std::vector<QWidget*> order = {Form().Memo1,    Form().Memo2,   Form().Button1,
                                       Form().CheckBox1, Form().ListBox1, Form().Button3,
                                       Form().Button2,  Form().Button4, Form().Button5};
  Form().Memo1->setFocus();
  // Starts at 1 because the focus is already on order[0]. With nine controls the ninth tab gives 9
  // % 9 = 0, so the focus must wrap from Button5 to Memo1.
  for (std::size_t i = 1; i <= order.size(); ++i) {
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), order[i % order.size()])
        << "after " << i << " tabs: " << QApplication::focusWidget()->objectName().toStdString();
  }
  // The condition compares before it decrements, so the body sees 8 down to 0 and the unsigned
  // index never wraps inside it. The first back tab leaves Memo1 and must land on order[8],
  // Button5.
  for (std::size_t i = order.size(); i-- > 0;) {
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(QApplication::focusWidget(), order[i])
        << "back to " << i << ": " << QApplication::focusWidget()->objectName().toStdString();
  }
  // ClickFocus keeps these two boxes out of the tab chain, which is why they are missing from the
  // order above, yet a mouse click can still focus them.
  EXPECT_EQ(Form().Memo3->focusPolicy(), Qt::ClickFocus);
  EXPECT_EQ(Form().Memo4->focusPolicy(), Qt::ClickFocus);
}

struct AccessKeyCase {
  const char* name;
  const char* focus;  // the object name of the control with the focus
  Qt::Key key;
  Qt::KeyboardModifiers modifiers;
  bool clears_memo1;
  bool clears_memo2;
};

// Takes only the parameter interface from gtest: TestWithParam would bring a second
// ::testing::Test base beside the one in WindowTest.
class AccessKeyTest : public WindowTest, public ::testing::WithParamInterface<AccessKeyCase> {};

TEST_P(AccessKeyTest, PressesTheButtonOnlyWhereALetterIsNoKey) {
  const AccessKeyCase& c = GetParam();
  // The two boxes get different texts and neither is empty, so the checks below can tell which box
  // a key cleared.
  ASSERT_TRUE(Form().Memo1->Box().SetText("one"));
  ASSERT_TRUE(Form().Memo2->Box().SetText("two"));
  QWidget* focus = ControlNamed(Form(), c.focus);
  ASSERT_NE(focus, nullptr);
  focus->setFocus();
  ASSERT_EQ(QApplication::focusWidget(), focus);
  QTest::keyClick(focus, c.key, c.modifiers);
  // A pressed button shows down for a moment, then clicks.
  EXPECT_TRUE(QTest::qWaitFor([&] { return NoButtonDown(Form()); }));
  // With the focus in Memo2 and no clear of it expected, its content would depend on whether the
  // key also counted as text, so it is not compared. Of the cases below, only AltQInMemo2 comes
  // here.
  const bool typed_into_memo2 = focus == Form().Memo2 && !c.clears_memo2;
  EXPECT_EQ(Form().Memo1->Box().WholeText(), c.clears_memo1 ? "" : "one");
  if (!typed_into_memo2) {
    EXPECT_EQ(Form().Memo2->Box().WholeText(), c.clears_memo2 ? "" : "two");
  }
  EXPECT_EQ(QApplication::focusWidget(), focus) << "the focus stays";
}

// With Alt the letter works from a text box and from the list. Without Alt, or with Shift, it
// works from a button or the check box, which take no text, but not from the list. Ctrl turns it
// into another key, and K belongs to no button, so both leave the boxes alone.
INSTANTIATE_TEST_SUITE_P(
    Keys, AccessKeyTest,
    ::testing::Values(
        AccessKeyCase{"AltQInMemo2", "Memo2", Qt::Key_Q, Qt::AltModifier, true, false},
        AccessKeyCase{"AltWInMemo1", "Memo1", Qt::Key_W, Qt::AltModifier, false, true},
        AccessKeyCase{"AltQInList", "ListBox1", Qt::Key_Q, Qt::AltModifier, true, false},
        AccessKeyCase{"PlainQOnButton3", "Button3", Qt::Key_Q, Qt::NoModifier, true, false},
        AccessKeyCase{"PlainWOnButton1", "Button1", Qt::Key_W, Qt::NoModifier, false, true},
        AccessKeyCase{"ShiftQOnCheckBox", "CheckBox1", Qt::Key_Q, Qt::ShiftModifier, true, false},
        AccessKeyCase{"PlainQInList", "ListBox1", Qt::Key_Q, Qt::NoModifier, false, false},
        AccessKeyCase{"CtrlQOnButton3", "Button3", Qt::Key_Q, Qt::ControlModifier, false, false},
        AccessKeyCase{"PlainKOnButton3", "Button3", Qt::Key_K, Qt::NoModifier, false, false}),
    test_support::RowName());

TEST_F(WindowTest, PlainLetterInABoxIsTyped) {
  ASSERT_TRUE(Form().Memo1->Box().SetText("one"));
  Form().Memo2->Box().Clear();
  Form().Memo2->setFocus();
  // Q is the letter of Button4, which clears Memo1. In a text box the plain letter is text, so
  // Memo2 receives it and Memo1 keeps its content.
  QTest::keyClick(Form().Memo2, Qt::Key_Q);
  EXPECT_EQ(Form().Memo2->Box().WholeText(), "q");
  EXPECT_EQ(Form().Memo1->Box().WholeText(), "one");
}

// A user who presses Alt+Q and types at once must find the typed key in the
// emptied box, not wiped by a clear that fires later.
TEST_F(WindowTest, AltQClearsAtOnceSoTheNextKeyStays) {
  ASSERT_TRUE(Form().Memo1->Box().SetText("old"));
  Form().Memo1->setFocus();
  QTest::keyClick(Form().Memo1, Qt::Key_Q, Qt::AltModifier);
  // Read straight after the key, with no wait in between: the clear must be done by the time the
  // key event has been handled.
  EXPECT_EQ(Form().Memo1->Box().WholeText(), "");
  QTest::keyClick(Form().Memo1, Qt::Key_X);
  // Gives a clear that fires from a timer 300 ms to arrive. Without this wait the test could pass
  // before such a clear wiped the "x".
  QTest::qWait(300);
  EXPECT_EQ(Form().Memo1->Box().WholeText(), "x");
}

TEST_F(WindowTest, AltZInMemo1StartsARunAndPlainZIsTyped) {
  MessageBoxWatch watch;
  Form().Memo1->setFocus();
  QTest::keyClick(Form().Memo1, Qt::Key_Z);
  EXPECT_EQ(Form().Memo1->Box().WholeText(), "z\r\n");
  QTest::keyClick(Form().Memo1, Qt::Key_Z, Qt::AltModifier);
  // The box is waited for, unlike after a direct click(), because a button pressed by its key may
  // click a moment later.
  ASSERT_TRUE(QTest::qWaitFor([&] { return watch.Boxes().size() == 1; }));
  EXPECT_EQ(watch.Boxes()[0].text, u"Finished!"_qs);  // an empty list finishes at once
}

// ---- settings change

void SendLocaleChange(QWidget& window) {
  // Setting the variable alone tells the window nothing; this event makes it take up the new
  // locale. sendEvent returns after the event has been handled, so callers can check at once and
  // the event can live on the stack.
  QEvent change(QEvent::LocaleChange);
  QCoreApplication::sendEvent(&window, &change);
}

TEST_F(WindowTest, LocaleChangeRebuildsTheTextModelAndTheBoxesFollow) {
  // 82 A0 is あ in code page 932. The bytes go in before any locale change and must stay the same
  // throughout; only the displayed text may follow the locale.
  ASSERT_TRUE(Form().Memo3->Box().SetText("\x82\xa0"));
  {
    // The variable lasts to the end of the block, so the change must be sent inside it. Sent after
    // the brace, the window would read the old environment again.
    test_support::ScopedVariable japanese("LC_ALL", "ja_JP.SJIS");
    SendLocaleChange(Form());
    EXPECT_TRUE(ProcessTextModel().DoubleByteEnabled());
    EXPECT_TRUE(ProcessTextModel().LeadByteSet().Contains(0x82));
    EXPECT_EQ(Form().Memo3->toPlainText(), u"あ"_qs);
    EXPECT_EQ(Form().Memo3->Box().WholeText(), "\x82\xa0");
    Form().Button4->click();
    Form().Memo1->insertPlainText(u"あ\n①"_qs);
    // Typed text is encoded as it enters: あ becomes 82 A0, the LF becomes 0D 0A and ① becomes 87
    // 40.
    EXPECT_EQ(Form().Memo1->Box().WholeText(), "\x82\xa0\r\n\x87\x40") << "typed text takes code page 932";
  }
  {
    test_support::ScopedVariable utf8("LC_ALL", "C.UTF-8");
    SendLocaleChange(Form());
    EXPECT_FALSE(ProcessTextModel().DoubleByteEnabled());
    EXPECT_NE(Form().Memo3->toPlainText(), u"あ"_qs);
    EXPECT_EQ(Form().Memo3->Box().WholeText(), "\x82\xa0");
  }
  {
    // No locale chosen: typed text is UTF-8, as Qt and the file names take it.
    test_support::ScopedVariable plain("LC_ALL", "C");
    SendLocaleChange(Form());
    Form().Button4->click();
    Form().Memo1->insertPlainText(u"あ"_qs);
    // The same あ that took two bytes under Shift_JIS now takes three, E3 81 82.
    EXPECT_EQ(Form().Memo1->Box().WholeText(), "\xe3\x81\x82");
  }
  SendLocaleChange(Form());  // back to the locale the tests started in
}

// What an input method commits into a box.
void CommitFromInputMethod(QWidget* box, const QString& text) {
  box->setFocus();
  QInputMethodEvent commit;
  // The text arrives as one committed string without key events, so it takes a different way into
  // the box than QTest::keyClicks.
  commit.setCommitString(text);
  QCoreApplication::sendEvent(box, &commit);
}

// Under a Shift_JIS locale, 〜 − ‖ as a Linux input method commits them
// (U+301C, U+2212, U+2016) are searched for and written as 81 60, 81 7C,
// 81 61, and an ASCII "?" in the file is no match for them.
TEST_F(WindowTest, InputMethodFormsSearchAndWriteCodePage932Bytes) {
  const std::string path = dir_.Write("sjis.txt", "\x81\x60\x81\x7C\x81\x61 ???\r\n");
  Form().ReceiveDropFiles({path});
  MessageBoxWatch watch;
  {
    test_support::ScopedVariable japanese("LC_ALL", "ja_JP.SJIS");
    SendLocaleChange(Form());
    Form().Button4->click();
    CommitFromInputMethod(Form().Memo1, QString::fromUtf16(u"\u301C\u2212\u2016"));
    Form().Button5->click();
    CommitFromInputMethod(Form().Memo2, QString::fromUtf16(u"\u2016\u2212\u301C"));
    EXPECT_EQ(Form().Memo1->Box().WholeText(), "\x81\x60\x81\x7C\x81\x61");
    // Decoding code page 932 gives U+FF5E, U+FF0D and U+2225 for these bytes, not the code points
    // that were committed. The box shows what it will search for.
    EXPECT_EQ(Form().Memo1->toPlainText(), QString::fromUtf16(u"\uFF5E\uFF0D\u2225")) << "shown as held";
    // The run must start before the block ends, while the text model still belongs to the
    // Shift_JIS locale.
    Form().Button1->click();
  }
  SendLocaleChange(Form());  // back to the locale the tests started in
  ASSERT_EQ(watch.Boxes().size(), 1u);
  EXPECT_EQ(watch.Boxes()[0].text, u"Finished!"_qs);
  EXPECT_EQ(ReadFile(path), "\x81\x61\x81\x7C\x81\x60 ???\r\n");
}

// ---- characters the code page cannot hold

// How a character gets into a pattern box.
using Entry = std::function<void(TextBoxView*, const QString&)>;

void TypeKey(TextBoxView* box, const QString& text) {
  box->setFocus();
  // Key code 0 with a text stands for a key that has no Qt::Key value of its own. The whole text
  // travels in one press, so a character of two UTF-16 units is not torn apart.
  QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, text);
  QCoreApplication::sendEvent(box, &press);
}

void Paste(TextBoxView* box, const QString& text) {
  // Goes through the application's clipboard and leaves the text there afterwards, so a later test
  // must set its own text before it pastes.
  QApplication::clipboard()->setText(text);
  box->setFocus();
  box->paste();
}

struct NotHeldCase {
  const char* name;
  const char* box;  // the object name of the pattern box
  Entry enter;
  // A string and not a QChar, because the characters used here need two UTF-16 units each.
  QString character;
  QString message;
};

class NotHeldCharacterTest : public WindowTest, public ::testing::WithParamInterface<NotHeldCase> {};

// Under Shift_JIS the box holds "?" for 😀: a run would search for "a?"
// and replace the literal "a?" in the file. The run is refused instead,
// before any backup is made, naming the box and the character.
TEST_P(NotHeldCharacterTest, RefusesTheRunBeforeAnythingIsWritten) {
  const NotHeldCase& c = GetParam();
  const std::string path = dir_.Write("q.txt", "a?b\r\n");
  Form().ReceiveDropFiles({path});
  // Backups are switched on so that the missing .bak file at the end shows when the run was
  // refused; with the box unchecked there would be none in any case.
  Form().CheckBox1->setChecked(true);
  MessageBoxWatch watch;
  QString shown;
  QString not_held;
  {
    test_support::ScopedVariable japanese("LC_ALL", "ja_JP.SJIS");
    SendLocaleChange(Form());
    Type(Form().Button4, Form().Memo1, "a");
    Type(Form().Button5, Form().Memo2, "x");
    // The cast is unchecked, so a row must name a text box. The assertion below catches a name
    // that is not found, not a control of another type.
    auto* box = static_cast<TextBoxView*>(ControlNamed(Form(), c.box));
    ASSERT_NE(box, nullptr);
    c.enter(box, c.character);
    // Both values are read before the block ends, as the change back to the starting locale can
    // alter what the box shows and what it can hold.
    shown = box->toPlainText();
    not_held = box->CharacterNotHeld();
    Form().Button1->click();
  }
  SendLocaleChange(Form());  // back to the locale the tests started in
  EXPECT_TRUE(shown.contains(c.character)) << "shown as typed, never as ?: " << shown.toStdString();
  EXPECT_EQ(not_held, c.character);
  ASSERT_EQ(watch.Boxes().size(), 1u);
  EXPECT_EQ(watch.Boxes()[0].text, c.message);
  EXPECT_EQ(watch.Boxes()[0].icon, QMessageBox::Critical);
  EXPECT_EQ(ReadFile(path), "a?b\r\n");
  EXPECT_FALSE(QFile::exists(QString::fromStdString(path + ".bak"))) << "refused before the backups";
}

// Both characters lie above U+FFFF and code page 932 has neither. They also check that the message
// gives the full code point, U+1F600, and not its two UTF-16 halves.
const QString kSmile = QString::fromUtf16(u"\U0001F600");
const QString kYoshi = QString::fromUtf16(u"\U00020BB7");  // 𠮷, no JIS X 0208 character

// The message starts with the caption of the label above the box concerned, so the expected text
// differs between Memo1 and Memo2 while the way of entry makes no difference.
INSTANTIATE_TEST_SUITE_P(
    Entries, NotHeldCharacterTest,
    ::testing::Values(
        NotHeldCase{"TypedIntoTheSearchBox", "Memo1", TypeKey, kSmile,
                    u"変換前の文章(before) の文字 😀 (U+1F600) は CP932 で表せません."_qs},
        NotHeldCase{"PastedIntoTheSearchBox", "Memo1", Paste, kSmile,
                    u"変換前の文章(before) の文字 😀 (U+1F600) は CP932 で表せません."_qs},
        NotHeldCase{"FromAnInputMethodIntoTheSearchBox", "Memo1", CommitFromInputMethod, kYoshi,
                    u"変換前の文章(before) の文字 𠮷 (U+20BB7) は CP932 で表せません."_qs},
        NotHeldCase{"PastedIntoTheReplacementBox", "Memo2", Paste, kYoshi,
                    u"変換後の文章(after) の文字 𠮷 (U+20BB7) は CP932 で表せません."_qs},
        NotHeldCase{"TypedIntoTheReplacementBox", "Memo2", TypeKey, kSmile,
                    u"変換後の文章(after) の文字 😀 (U+1F600) は CP932 で表せません."_qs}),
    test_support::RowName());

// Once the character is gone again (deleted, or the box cleared), the run
// goes, with the text the user typed.
TEST_F(WindowTest, RunGoesOnceTheCharacterIsDeleted) {
  const std::string path = dir_.Write("q.txt", "a?b\r\n");
  Form().ReceiveDropFiles({path});
  MessageBoxWatch watch;
  {
    test_support::ScopedVariable japanese("LC_ALL", "ja_JP.SJIS");
    SendLocaleChange(Form());
    Type(Form().Button4, Form().Memo1, "b");
    Type(Form().Button5, Form().Memo2, "c");
    TypeKey(Form().Memo1, kSmile);
    // One Backspace must remove the whole character, both UTF-16 units, and leave "b". A leftover
    // half would still be a character the code page cannot hold, and the run would be refused.
    QTest::keyClick(Form().Memo1, Qt::Key_Backspace);
    EXPECT_TRUE(Form().Memo1->CharacterNotHeld().isEmpty());
    Paste(Form().Memo2, kSmile);
    Form().Button5->click();
    EXPECT_TRUE(Form().Memo2->CharacterNotHeld().isEmpty()) << "cleared";
    QTest::keyClicks(Form().Memo2, "c");
    Form().Button1->click();
  }
  SendLocaleChange(Form());  // back to the locale the tests started in
  ASSERT_EQ(watch.Boxes().size(), 1u);
  EXPECT_EQ(watch.Boxes()[0].text, u"Finished!"_qs);
  EXPECT_EQ(ReadFile(path), "a?c\r\n");
}

// A Shift_JIS name shows as Japanese under a Shift_JIS locale; its entry
// keeps the name's bytes, whose trail byte 5C is no path separator.
TEST_F(WindowTest, ListShowsShiftJisNamesDecodedAndKeepsTheirBytes) {
  const std::string name = "/data/\x95\x5C\x82\xA0.txt";  // 表あ.txt
  QString shown_japanese;
  {
    test_support::ScopedVariable japanese("LC_ALL", "ja_JP.SJIS");
    SendLocaleChange(Form());
    Form().ReceiveDropFiles({name});
    // The displayed text is taken while the Shift_JIS locale holds. The entry's bytes are compared
    // after the change back, since they must not depend on the locale.
    shown_japanese = Form().ListBox1->item(0)->text();
  }
  SendLocaleChange(Form());  // back to the locale the tests started in
  EXPECT_EQ(shown_japanese, u"/data/表あ.txt"_qs);
  EXPECT_EQ(Form().ListBox1->EntryAt(0), name);
}

// The texts of a box's context menu, without the access key markers.
QStringList ContextMenuTexts(QPlainTextEdit* box) {
  // createStandardContextMenu() builds a new menu on each call and leaves it to the caller to
  // delete. Being new, it takes its texts from the translation installed at that moment.
  std::unique_ptr<QMenu> menu(box->createStandardContextMenu());
  QStringList texts;
  // The shortcut follows a tab, so the part before the tab is kept; then "(&X)" or a bare "&" is
  // removed. "&Copy", a tab and "Ctrl+C" become "Copy".
  for (QAction* action : menu->actions())
    if (!action->isSeparator()) texts << action->text().section(u'\t', 0, 0).remove(QRegularExpression(u"\\(&.\\)|&"_qs));
  return texts;
}

TEST_F(WindowTest, ContextMenuInJapaneseUnderAJapaneseLocale) {
  // Taken before the translation is installed and compared again after its block, to show that the
  // object's destructor removes it.
  const QStringList english = ContextMenuTexts(Form().Memo1);
  {
    QtTranslation japanese(QLocale(QLocale::Japanese, QLocale::Japan));
    ASSERT_TRUE(japanese.Installed()) << "Qt's translations (qt6-translations-l10n) are missing";
    const QStringList texts = ContextMenuTexts(Form().Memo1);
    EXPECT_EQ(texts, (QStringList{u"元に戻す"_qs, u"やり直す"_qs, u"切り取り"_qs, u"コピー"_qs,
                                  u"貼り付け"_qs, u"削除"_qs, u"すべてを選択"_qs}));
  }
  EXPECT_EQ(ContextMenuTexts(Form().Memo1), english) << "the translation goes with its object";
}

// ---- message boxes

struct ErrorCase {
  const char* name;
  std::string message;
  QString shown;
};

class ErrorBoxTest : public WindowTest, public ::testing::WithParamInterface<ErrorCase> {};

TEST_P(ErrorBoxTest, FullStopRule) {
  MessageBoxWatch watch;
  ReportFailure(GetParam().message);
  ASSERT_EQ(watch.Boxes().size(), 1u);
  const SeenBox& box = watch.Boxes()[0];
  EXPECT_EQ(box.text, GetParam().shown);
  EXPECT_EQ(box.title, u"window_test"_qs);
  EXPECT_EQ(box.icon, QMessageBox::Critical);
  EXPECT_EQ(box.button_texts, QStringList{u"OK"_qs});
}

// The last character decides: a Japanese character, a letter or a digit gets a full stop, while a
// full stop, a closing parenthesis or a space gets none. An empty message stays empty.
INSTANTIATE_TEST_SUITE_P(
    Messages, ErrorBoxTest,
    ::testing::Values(
        ErrorCase{"JapaneseEnd", "ファイル /tmp/a.txt は開けません", u"ファイル /tmp/a.txt は開けません."_qs},
        ErrorCase{"FullStopEnd", "done.", u"done."_qs},
        ErrorCase{"ParenthesisEnd", "failed (x)", u"failed (x)"_qs},
        ErrorCase{"SpaceEnd", "failed ", u"failed "_qs},
        ErrorCase{"LetterEnd", "failed", u"failed."_qs},
        ErrorCase{"DigitEnd", "error 5", u"error 5."_qs},
        ErrorCase{"Empty", "", QString()}),
    test_support::RowName());

struct FileNameCase {
  const char* name;
  const char* locale;
  std::string file_name;  // bytes, in a folder of ASCII names
  QString shown;          // how the list and the error box show it
};

class ErrorBoxFileNameTest : public WindowTest, public ::testing::WithParamInterface<FileNameCase> {};

// The error box shows a file's name as the list does: decoded with the code
// page (not read as UTF-8 where its bytes happen to be valid UTF-8), its
// control characters escaped.
TEST_P(ErrorBoxFileNameTest, ShowsTheNameAsTheListDoes) {
  const FileNameCase& c = GetParam();
  // No file is created under this name, so the run fails to open it and the error must name it.
  const std::string missing = Path(c.file_name.c_str());
  MessageBoxWatch watch;
  QString listed;
  {
    test_support::ScopedVariable locale("LC_ALL", c.locale);
    SendLocaleChange(Form());
    Form().ReceiveDropFiles({missing});
    listed = Form().ListBox1->item(0)->text();
    Form().Button1->click();
  }
  SendLocaleChange(Form());  // back to the locale the tests started in
  // The joined path is the folder with its separator, so this is the full path as listed. Only the
  // last part needs the row's expected text, as the folder's name is ASCII.
  EXPECT_EQ(listed, QString::fromStdString(dir_ / "") + c.shown);
  ASSERT_EQ(watch.Boxes().size(), 1u);
  EXPECT_EQ(watch.Boxes()[0].text, u"ファイル "_qs + listed + u" は開けません."_qs);
}

INSTANTIATE_TEST_SUITE_P(
    Names, ErrorBoxFileNameTest,
    ::testing::Values(
        // 8C 87 82 | C8 82 | A2: the middle bytes would read as UTF-8 "Ȃ".
        FileNameCase{"ShiftJis", "ja_JP.SJIS", "\x8C\x87\x82\xC8\x82\xA2.txt", u"欠ない.txt"_qs},
        FileNameCase{"ControlsEscaped", "C.UTF-8", "a\x1B[31m\nb\xE2\x80\xAEtxt.exe",
                     u"a\\x1B[31m\\nb\\u202Etxt.exe"_qs},
        FileNameCase{"ShiftJisWithControls", "ja_JP.SJIS", "\x95\x5C\r\x81\x63.txt", u"表\\r\u2026.txt"_qs}),
    test_support::RowName());

// The one message that names two files shows both as the list would.
TEST_F(WindowTest, BothNamesOfABackupOverlapShowAsTheListShowsThem) {
  const std::string name = "/d/\x8C\x87\x82\xC8\x82\xA2.txt";  // 欠ない.txt
  MessageBoxWatch watch;
  {
    test_support::ScopedVariable japanese("LC_ALL", "ja_JP.SJIS");
    SendLocaleChange(Form());
    // The error is thrown by hand, so neither file has to exist. It is reported inside the block
    // because the names are decoded with the text model of the moment.
    RunReportingFailures([&] { throw EBackupOverlapError(name, name + ".bak"); });
  }
  SendLocaleChange(Form());  // back to the locale the tests started in
  ASSERT_EQ(watch.Boxes().size(), 1u);
  EXPECT_EQ(watch.Boxes()[0].text,
            u"ファイル /d/欠ない.txt のバックアップは一覧のファイル /d/欠ない.txt.bak と同じファイルです."_qs);
}

// An object whose event handling fails, as a handler might.
class FailingReceiver : public QObject {
 public:
  bool event(QEvent* e) override {
    // Other event types go on to QObject, so the failure happens only when the test sends this
    // one.
    if (e->type() == QEvent::User) throw EWriteError();
    return QObject::event(e);
  }
};

TEST_F(WindowTest, FailureLeavingAnyEventReachesTheErrorBox) {
  MessageBoxWatch watch;
  FailingReceiver receiver;
  QEvent event(QEvent::User);
  // sendEvent passes the event through the application object's notify(). The exception must be
  // caught on that way and shown in a box; otherwise it would come out of this call and end the
  // test.
  QCoreApplication::sendEvent(&receiver, &event);
  ASSERT_EQ(watch.Boxes().size(), 1u);
  EXPECT_EQ(watch.Boxes()[0].text, u"ストリームへの書き込みエラー."_qs);
}

TEST_F(WindowTest, RefusedDropEntryReachesTheErrorBoxAndTheWindowGoesOn) {
  // Room for one entry, so of the two dropped files the first is listed and the second is refused.
  // The entry already added stays, as the count of 1 below shows.
  Form().ListBox1->SetCapacity(1);
  const std::string a = dir_.Write("a.txt", "a"), b = dir_.Write("b.txt", "b");
  QMimeData data;
  data.setUrls({QUrl::fromLocalFile(QString::fromStdString(a)), QUrl::fromLocalFile(QString::fromStdString(b))});
  MessageBoxWatch watch;
  // As the window system delivers a drop: enter, then the drop itself.
  QWidget* target = Form().Memo2->viewport();
  // The events go to the viewport, the child widget of a text box that receives its mouse and drop
  // events. The enter event must be accepted first, since a window system sends a drop only to a
  // target that took the enter.
  QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(target, &enter);
  ASSERT_TRUE(enter.isAccepted());
  QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(target, &drop);
  ASSERT_EQ(watch.Boxes().size(), 1u);
  EXPECT_EQ(watch.Boxes()[0].text, u"行を挿入できません."_qs);
  EXPECT_EQ(Form().ListBox1->Count(), 1u);
  EXPECT_EQ(Form().Memo2->Box().WholeText(), "\r\n") << "a drop on a box is no text for it";
}

struct BoxPlaceCase {
  const char* name;
  std::function<void(TForm1&)> provoke;
};

class BoxPlaceTest : public WindowTest, public ::testing::WithParamInterface<BoxPlaceCase> {};

// Both boxes open centred on the window, wherever it stands, captioned
// with the application title.
TEST_P(BoxPlaceTest, CentredOnTheWindowWithItsCaption) {
  // Moves the window away from its opening place, so a box centred on the screen or at a fixed
  // spot would not pass.
  Form().move(500, 300);
  QPoint box_centre;
  QWidget* owner = nullptr;
  // The callback runs while the box is open. Its place and parent are taken here, because the box
  // is gone when provoke() returns.
  MessageBoxWatch watch([&] {
    QWidget* box = QApplication::activeModalWidget();
    box_centre = box->frameGeometry().center();
    owner = box->parentWidget();
  });
  GetParam().provoke(Form());
  ASSERT_EQ(watch.Boxes().size(), 1u);
  EXPECT_EQ(watch.Boxes()[0].title, u"window_test"_qs);
  EXPECT_EQ(owner, &Form());
  const QPoint off = box_centre - Form().frameGeometry().center();
  // manhattanLength() adds both offsets: 2 and 2 pass, 3 and 2 do not. The slack covers rounding
  // of the centres and small shifts in placing.
  EXPECT_LE(off.manhattanLength(), 4) << "box centre off by " << off.x() << "," << off.y();
  // A title bar shows the caption beside an icon and three buttons.
  QFont title_font = QFontDatabase::systemFont(QFontDatabase::TitleFont);
  title_font.setBold(true);
  // Counts four squares as high as the title bar, one for the icon and three for the buttons. With
  // a bar of 20 pixels the box must be 80 wider than its caption.
  const int buttons = 4 * QApplication::style()->pixelMetric(QStyle::PM_TitleBarHeight);
  EXPECT_GE(watch.Boxes()[0].width, QFontMetrics(title_font).horizontalAdvance(watch.Boxes()[0].title) + buttons)
      << "the caption has room in the title bar";
}

INSTANTIATE_TEST_SUITE_P(
    Boxes, BoxPlaceTest,
    ::testing::Values(BoxPlaceCase{"Finished", [](TForm1& form) { form.Button1->click(); }},
                      BoxPlaceCase{"Error", [](TForm1&) { ReportFailure("ファイル x は開けません"); }}),
    test_support::RowName());

// ---- runs from the window

// Records what a box shows each time it is painted.
class PaintRecorder : public QObject {
 public:
  // A QPlainTextEdit paints in its viewport, so the filter sits there and not on the box itself.
  // The destructor uses the box to take the filter off, so the box must outlive the recorder.
  explicit PaintRecorder(QPlainTextEdit* box) : box_(box) { box->viewport()->installEventFilter(this); }
  ~PaintRecorder() override { box_->viewport()->removeEventFilter(this); }
  const QStringList& Shown() const { return shown_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    // The filter sees the event before the viewport does, so this is the text about to be drawn.
    // The event is passed on and the painting goes ahead as usual.
    if (event->type() == QEvent::Paint) shown_ << box_->toPlainText();
    return QObject::eventFilter(watched, event);
  }

 private:
  QPlainTextEdit* box_;
  QStringList shown_;
};

TEST_F(WindowTest, BeforeBoxIsPaintedWithTheFileRightAfterItsLoad) {
  const std::string a = dir_.Write("a.txt", "first file\n");
  Form().ReceiveDropFiles({a});
  QCoreApplication::processEvents();  // no paint left over from the start
  PaintRecorder paints(Form().Memo3);
  QStringList painted_before_the_box;
  // Copies the list when the message box opens, so paints that come later do not count. The first
  // entry must already be the file's text: a paint before the load would put the box's earlier
  // content at the front.
  MessageBoxWatch watch([&] { painted_before_the_box = paints.Shown(); });
  Form().Button1->click();
  ASSERT_EQ(watch.Boxes().size(), 1u);
  ASSERT_FALSE(painted_before_the_box.isEmpty()) << "the run painted the before box";
  EXPECT_EQ(painted_before_the_box.front(), u"first file\n"_qs);
}

TEST_F(WindowTest, RunRewritesTheListedFilesAndEndsWithFinished) {
  const std::string a = dir_.Write("a.txt", "A1\nA2"), b = dir_.Write("b.txt", "xAx\r\n");
  Form().ReceiveDropFiles({a, b});
  Type(Form().Button4, Form().Memo1, "A");
  Type(Form().Button5, Form().Memo2, "B");
  Form().CheckBox1->setChecked(true);

  bool before_and_after_shown_empty = false;
  MessageBoxWatch watch([&] {
    // Taken while the box is open, when the user sees the window: both boxes must be empty by
    // then, not only after the box is closed.
    before_and_after_shown_empty = Form().Memo3->toPlainText().isEmpty() &&
                                   Form().Memo4->toPlainText().isEmpty() &&
                                   Form().Memo3->ShowsBoxText() && Form().Memo4->ShowsBoxText();
  });
  Form().Button1->click();

  ASSERT_EQ(watch.Boxes().size(), 1u);
  const SeenBox& box = watch.Boxes()[0];
  EXPECT_EQ(box.text, u"Finished!"_qs);
  EXPECT_EQ(box.title, u"window_test"_qs);
  EXPECT_EQ(box.icon, QMessageBox::NoIcon);
  EXPECT_EQ(box.button_texts, QStringList{u"OK"_qs});
  EXPECT_TRUE(box.buttons_without_icons);
  EXPECT_TRUE(box.ok_is_default_and_escape);
  EXPECT_TRUE(before_and_after_shown_empty);

  // The rewritten file gets CR LF line ends, so "A1\nA2" becomes "B1\r\nB2", while the backup
  // below keeps the original bytes with the lone LF.
  EXPECT_EQ(ReadFile(a), "B1\r\nB2");
  EXPECT_EQ(ReadFile(b), "xBx\r\n");
  EXPECT_EQ(ReadFile(a + ".bak"), "A1\nA2");
  EXPECT_EQ(ReadFile(b + ".bak"), "xAx\r\n");
  EXPECT_EQ(Form().Memo3->Box().WholeText(), "");
  EXPECT_EQ(Form().Memo4->Box().WholeText(), "");
  // The patterns stay, wholly selected.
  EXPECT_EQ(Form().Memo1->Box().WholeText(), "A");
  EXPECT_EQ(Form().Memo1->Box().SelectionLength(), 1u);
  EXPECT_EQ(Form().ListBox1->Count(), 2u);
}

// What a list entry names: a file to rewrite, or no file at all.
enum class EntryKind { File, Missing, Folder };

struct ListEntry {
  const char* name;
  // The default lets a row give an ordinary file by its name alone, as in {"b.txt"}.
  EntryKind kind = EntryKind::File;
};

struct FailingRunCase {
  const char* name;
  std::vector<ListEntry> entries;
  std::string before_box;  // what the boxes hold after the error
  std::string after_box;
  // Must have one element per entry, as the test uses the same index for both. Entries that are
  // not files hold "" only to keep the count; it is never compared.
  std::vector<std::string> contents;  // of the entries afterwards, in order
};

class FailingRunTest : public WindowTest, public ::testing::WithParamInterface<FailingRunCase> {};

TEST_P(FailingRunTest, StopsAtTheEntryAndReportsIt) {
  const FailingRunCase& c = GetParam();
  std::vector<std::string> paths;
  std::string failing;
  for (const ListEntry& entry : c.entries) {
    const std::string path = Path(entry.name);
    if (entry.kind == EntryKind::Folder)
      ASSERT_EQ(::mkdir(path.c_str(), 0755), 0);
    else if (entry.kind == EntryKind::File)
      WriteFile(path, "A\n");
    // Keeps the first entry that is no file. The run stops there, so the message must name this
    // one even if more would follow.
    if (failing.empty() && entry.kind != EntryKind::File) failing = path;
    paths.push_back(path);
  }
  Form().ReceiveDropFiles(paths);
  Type(Form().Button4, Form().Memo1, "A");
  Type(Form().Button5, Form().Memo2, "B");

  QString shown_before, shown_after;
  MessageBoxWatch watch([&] {
    shown_before = Form().Memo3->toPlainText();
    shown_after = Form().Memo4->toPlainText();
  });
  Form().Button1->click();

  ASSERT_EQ(watch.Boxes().size(), 1u);
  EXPECT_EQ(watch.Boxes()[0].text, QString::fromStdString("ファイル " + failing + " は開けません."));
  EXPECT_EQ(watch.Boxes()[0].icon, QMessageBox::Critical);
  EXPECT_EQ(Form().Memo3->Box().WholeText(), c.before_box);
  EXPECT_EQ(Form().Memo4->Box().WholeText(), c.after_box);
  EXPECT_EQ(shown_before, Form().Memo3->toPlainText()) << "the before box shows the entry at hand";
  // The box holds CR LF but displays LF, so the expected text is converted before it is compared
  // with the displayed one.
  EXPECT_EQ(shown_after, QString::fromStdString(c.after_box).replace(u"\r\n"_qs, u"\n"_qs));
  for (std::size_t i = 0; i < c.entries.size(); ++i)
    if (c.entries[i].kind == EntryKind::File) {
      EXPECT_EQ(ReadFile(paths[i]), c.contents[i]) << c.entries[i].name;
    }
  // The window goes on: the list and the patterns are as before.
  EXPECT_EQ(Form().ListBox1->Count(), c.entries.size());
  EXPECT_EQ(Form().Memo1->Box().WholeText(), "A");
}

// With a.txt, a missing file and c.txt, the first is rewritten to "B\r\n", the run stops at the
// second and c.txt keeps "A\n". The boxes are empty once a file has been finished, but still hold
// their initial "\r\n" when the very first entry fails. A folder fails like a missing file.
INSTANTIATE_TEST_SUITE_P(
    Failures, FailingRunTest,
    ::testing::Values(
        FailingRunCase{"FirstEntryMissing", {{"missing", EntryKind::Missing}, {"b.txt"}}, "\r\n", "\r\n",
                       {"", "A\n"}},
        FailingRunCase{"SecondEntryMissing", {{"a.txt"}, {"missing", EntryKind::Missing}, {"c.txt"}}, "", "",
                       {"B\r\n", "", "A\n"}},
        FailingRunCase{"FolderEntry", {{"a.txt"}, {"folder", EntryKind::Folder}}, "", "", {"B\r\n", ""}}),
    test_support::RowName());

struct SaveFailureCase {
  const char* name;
  bool read_only;
  std::string content;   // the file's bytes, also afterwards
  std::string loaded;    // the before box afterwards
  std::string result;    // the after box afterwards
  const char* message;   // with %s for the path
};

class SaveFailureTest : public WindowTest, public ::testing::WithParamInterface<SaveFailureCase> {};

TEST_P(SaveFailureTest, LeavesTheTextAndItsResultInTheBoxes) {
  const SaveFailureCase& c = GetParam();
  // A small file system of its own, so that a save really fails also for
  // root: mounted read-only, or too small for the result.
  OKIKAE_REQUIRE_ROOT();
  // 65536 bytes. In the DiskFull case the file has 10000 x 3 = 30000 bytes and its result 10000 x
  // 6 = 60000: each would fit alone, but not the result beside the old content, which must
  // survive.
  test_support::SmallFileSystem fs(64 * 1024);
  // The file has to be written before the file system turns read-only, or there would be nothing
  // to load.
  const std::string path = fs.Write("t.txt", c.content);
  if (c.read_only) fs.MakeReadOnly();
  Form().ReceiveDropFiles({path});
  Type(Form().Button4, Form().Memo1, "A");
  Type(Form().Button5, Form().Memo2, "BBBB");

  bool boxes_shown = false;
  MessageBoxWatch watch([&] { boxes_shown = Form().Memo3->ShowsBoxText() && Form().Memo4->ShowsBoxText(); });
  Form().Button1->click();

  ASSERT_EQ(watch.Boxes().size(), 1u);
  // Format() puts the path where the message has %s. The DiskFull message has no %s and names no
  // file.
  EXPECT_EQ(watch.Boxes()[0].text, QString::fromStdString(messages::Format(c.message, {path})));
  EXPECT_EQ(Form().Memo3->Box().WholeText(), c.loaded);
  // The failed save must not empty the boxes: for "A\n" the one holds the loaded "A\r\n" and the
  // other the result "BBBB\r\n", although the file on disk is unchanged.
  EXPECT_EQ(Form().Memo4->Box().WholeText(), c.result);
  EXPECT_TRUE(boxes_shown);
  EXPECT_EQ(ReadFile(path), c.content);
}

// A count of zero or less gives an empty string.
std::string Repeat(const std::string& piece, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += piece;
  return out;
}

INSTANTIATE_TEST_SUITE_P(
    Failures, SaveFailureTest,
    ::testing::Values(
        SaveFailureCase{"ReadOnlyFile", true, "A\n", "A\r\n", "BBBB\r\n", "ファイル %s を作成できません."},
        SaveFailureCase{"DiskFull", false, Repeat("A\r\n", 10000), Repeat("A\r\n", 10000),
                        Repeat("BBBB\r\n", 10000), "ストリームへの書き込みエラー."}),
    test_support::RowName());

}  // namespace
}  // namespace okikae::gui
