/*
 * Checks the text box widget against the box behind it: Box() holds the text as bytes in a code
 * page, where a typed line break is CR LF, while the widget shows characters and plain newlines.
 * Some tests enter text through the widget and compare the bytes that arrive; others set bytes
 * through Box() and read the widget. An editable view shows such a change at once, a read-only one
 * after an event loop pass, a repaint or ShowBoxNow(). A new view already holds one line break, so
 * tests that need an exact text call Clear() or SetText() first.
 */
#include "gui/text_box_view.h"
#include "testsupport/named_rows.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QCoreApplication>
#include <QInputMethodEvent>
#include <QTest>
#include <QTextEdit>
#include <QTextCursor>

#include <string>

namespace okikae::gui {
namespace {

using test_support::PrintTo;

using Kind = TextBoxView::Kind;

class TextBoxViewTest : public ::testing::Test {
 protected:
  CodePageText utf8_{"UTF-8"};
  CodePageText cp932_{"CP932"};
};

QString SelectedInWidget(const TextBoxView& view) {
  return view.textCursor().selectedText();
}

TEST_F(TextBoxViewTest, StartsHoldingOneLineBreak) {
  TextBoxView view(Kind::Editable, utf8_, nullptr);
  EXPECT_EQ(view.Box().WholeText(), "\r\n");
  EXPECT_EQ(view.toPlainText(), u"\n"_qs);
}

TEST_F(TextBoxViewTest, TypingAtTheStartKeepsTheLineBreak) {
  TextBoxView view(Kind::Editable, utf8_, nullptr);
  QTest::keyClicks(&view, "abc");
  EXPECT_EQ(view.Box().WholeText(), "abc\r\n");
}

TEST_F(TextBoxViewTest, TypedLineBreakBecomesCrLf) {
  TextBoxView view(Kind::Editable, utf8_, nullptr);
  view.Box().Clear();
  QTest::keyClicks(&view, "a");
  QTest::keyClick(&view, Qt::Key_Return);
  QTest::keyClicks(&view, "b");
  EXPECT_EQ(view.Box().WholeText(), "a\r\nb");
}

TEST_F(TextBoxViewTest, PastedTextTakesTheCodePage) {
  TextBoxView view(Kind::Editable, cp932_, nullptr);
  view.Box().Clear();
  view.insertPlainText(u"あ\r\n한\\"_qs);
  EXPECT_EQ(view.Box().WholeText(), "\x82\xa0\r\n?\\");
}

// How a text reaches a box: typed key by key, committed by an input method,
// or pasted from the clipboard.
enum class Entry { Keys, InputMethod, Paste };

void Enter(TextBoxView& view, Entry entry, const QString& text) {
  switch (entry) {
    case Entry::Keys:
      // One key event per character, its text as a keyboard layout gives it.
      for (qsizetype i = 0; i < text.size();) {
        // A character beyond U+FFFF takes two UTF-16 units, and both must go in one event: 😀 typed
        // unit by unit would reach the view as two halves that are no characters.
        const qsizetype units = text[i].isHighSurrogate() ? 2 : 1;
        QTest::sendKeyEvent(QTest::Click, &view, Qt::Key_unknown, text.mid(i, units), Qt::NoModifier);
        i += units;
      }
      break;
    case Entry::InputMethod: {
      QInputMethodEvent commit;
      commit.setCommitString(text);
      QCoreApplication::sendEvent(&view, &commit);
      break;
    }
    case Entry::Paste:
      QApplication::clipboard()->setText(text);
      view.paste();
      break;
  }
}

// One entry and what it must leave in the box. `bytes` and `shown` leave out the x and y that the
// test enters around it; an empty `not_held` means that no character is marked.
struct TypedCase {
  const char* name;
  Entry entry;
  QString typed;
  std::string bytes;  // the box's bytes in code page 932
  QString shown;      // what the box then shows
  QString not_held = QString();  // the characters shown marked, as the box cannot hold them
};

// The first whole character, so a surrogate pair stays together: 😀한 gives 😀, two units. An empty
// text gives an empty one, as for a view with nothing marked.
QString FirstCharacter(const QString& text) {
  if (text.isEmpty()) return QString();
  return text.left(text[0].isHighSurrogate() ? 2 : 1);
}

// The characters a view shows marked, one after the other.
QString MarkedCharacters(const TextBoxView& view) {
  QString marked;
  for (const QTextEdit::ExtraSelection& mark : view.extraSelections()) marked += mark.cursor.selectedText();
  return marked;
}

class TypedUnder932Test : public TextBoxViewTest, public ::testing::WithParamInterface<TypedCase> {};

TEST_P(TypedUnder932Test, BoxHoldsTheCodePageBytesAndShowsThem) {
  const TypedCase& c = GetParam();
  TextBoxView view(Kind::Editable, cp932_, nullptr);
  view.Box().Clear();
  // The x and y show that the entry in between leaves the caret after itself: were it moved while
  // characters are folded, dropped or marked, y would land in the wrong place.
  Enter(view, c.entry, u"x"_qs);
  Enter(view, c.entry, c.typed);
  Enter(view, c.entry, u"y"_qs);
  EXPECT_EQ(view.Box().WholeText(), "x" + c.bytes + "y");
  EXPECT_EQ(view.toPlainText(), u"x"_qs + c.shown + u"y"_qs);
  // characterCount() also counts the document's final paragraph mark: xあy has count 4, and its
  // last caret position is 3.
  EXPECT_EQ(view.textCursor().position(), view.document()->characterCount() - 1) << "the caret stays at the end";
  EXPECT_EQ(MarkedCharacters(view), c.not_held);
  EXPECT_EQ(view.CharacterNotHeld(), FirstCharacter(c.not_held));
}

// The input methods' forms of 〜 − ‖ ¢ £ ¬ —, as Mozc commits them.
const QString kJisForms = QString::fromUtf16(u"\u301C\u2212\u2016\u00A2\u00A3\u00AC\u2014");
// The same seven characters as above, in the same order, as the code page maps them. Each takes
// two bytes in kCp932Bytes: 〜 (U+301C) becomes U+FF5E and 81 60.
const QString kCp932Forms = QString::fromUtf16(u"\uFF5E\uFF0D\u2225\uFFE0\uFFE1\uFFE2\u2015");
const std::string kCp932Bytes = "\x81\x60\x81\x7C\x81\x61\x81\x91\x81\x92\x81\xCA\x81\x5C";

// Texts with a NUL are built with an explicit length, as fromUtf16 otherwise stops at the first
// zero unit. MixedPaste gives five units: 〜 becomes 81 60, the newline 0D 0A, 한 a question mark,
// the NUL nothing, and − 81 7C.
INSTANTIATE_TEST_SUITE_P(
    Cases, TypedUnder932Test,
    ::testing::Values(
        TypedCase{"JisFormsTyped", Entry::Keys, kJisForms, kCp932Bytes, kCp932Forms},
        TypedCase{"JisFormsFromInputMethod", Entry::InputMethod, kJisForms, kCp932Bytes, kCp932Forms},
        TypedCase{"JisFormsPasted", Entry::Paste, kJisForms, kCp932Bytes, kCp932Forms},
        TypedCase{"Cp932FormsTyped", Entry::Keys, kCp932Forms, kCp932Bytes, kCp932Forms},
        TypedCase{"KanaFromInputMethod", Entry::InputMethod, u"置換"_qs, "\x92\x75\x8A\xB7", u"置換"_qs},
        // What the code page cannot hold stays as typed, marked; the box holds "?".
        TypedCase{"HangulTypedStaysMarked", Entry::Keys, u"한"_qs, "?", u"한"_qs, u"한"_qs},
        TypedCase{"EmojiPastedStaysMarked", Entry::Paste, u"a😀b"_qs, "a?b", u"a😀b"_qs, u"😀"_qs},
        TypedCase{"UnholdableFromInputMethodStaysMarked", Entry::InputMethod, u"丂"_qs, "?", u"丂"_qs, u"丂"_qs},
        TypedCase{"QuestionMarkTypedIsHeld", Entry::Keys, u"?"_qs, "?", u"?"_qs},
        TypedCase{"MarkedAfterADroppedNul", Entry::Paste, QString::fromUtf16(u"\u0000\u301C\U0001F600\uD55C", 5),
                  "\x81\x60??", QString::fromUtf16(u"\uFF5E\U0001F600\uD55C"), QString::fromUtf16(u"\U0001F600\uD55C")},
        TypedCase{"NulPastedIsDropped", Entry::Paste, QString::fromUtf16(u"a\u0000b", 3), "ab", u"ab"_qs},
        TypedCase{"NulFromInputMethodIsDropped", Entry::InputMethod, QString(QChar(0)), "", QString()},
        TypedCase{"MixedPaste", Entry::Paste, QString::fromUtf16(u"\u301C\n\uD55C\u0000\u2212", 5),
                  "\x81\x60\r\n?\x81\x7C", QString::fromUtf16(u"\uFF5E\n\uD55C\uFF0D"), u"한"_qs}),
    test_support::RowName());

// Replacing 〜 by its code page form must not be an undo step of its own: a single undo() has to
// leave "a", not "a" followed by the form that was pasted.
TEST_F(TextBoxViewTest, UndoTakesBackTheTypedCharacterWithItsFolding) {
  TextBoxView view(Kind::Editable, cp932_, nullptr);
  view.Box().Clear();
  QTest::keyClicks(&view, "a");
  Enter(view, Entry::Paste, QString::fromUtf16(u"\u301C"));
  ASSERT_EQ(view.Box().WholeText(), "a\x81\x60");
  view.undo();
  EXPECT_EQ(view.Box().WholeText(), "a");
  EXPECT_EQ(view.toPlainText(), u"a"_qs);
}

// Qt's toPlainText() turns U+00A0 into an ordinary space, so bytes taken from it would hold 20 in
// place of C2 A0.
TEST_F(TextBoxViewTest, NoBreakSpaceIsKeptAsTyped) {
  TextBoxView view(Kind::Editable, utf8_, nullptr);
  view.Box().Clear();
  view.insertPlainText(QString::fromUtf16(u"a\u00a0b"));
  EXPECT_EQ(view.Box().WholeText(), "a\xc2\xa0" "b");
}

TEST_F(TextBoxViewTest, EngineTextShowsInWidget) {
  TextBoxView view(Kind::Editable, cp932_, nullptr);
  ASSERT_TRUE(view.Box().SetText("x\r\n\x82\xa0"));
  EXPECT_EQ(view.toPlainText(), u"x\nあ"_qs);
  EXPECT_EQ(view.Box().WholeText(), "x\r\n\x82\xa0");
}

TEST_F(TextBoxViewTest, ClearLeavesTheBoxTrulyEmpty) {
  TextBoxView view(Kind::Editable, utf8_, nullptr);
  view.Box().Clear();
  EXPECT_EQ(view.Box().WholeText(), "");
  EXPECT_TRUE(view.toPlainText().isEmpty());
}

TEST_F(TextBoxViewTest, SelectAllShowsAsWidgetSelection) {
  TextBoxView view(Kind::Editable, utf8_, nullptr);
  ASSERT_TRUE(view.Box().SetText("one\r\ntwo\r\n"));
  view.Box().SelectAll();
  EXPECT_EQ(view.textCursor().selectionStart(), 0);
  // The ten bytes show as eight characters, each CR LF as one, so the selection must run from 0 to
  // 8.
  EXPECT_EQ(view.textCursor().selectionEnd(), view.document()->characterCount() - 1);
  // Typing now replaces the whole text, as in a box whose text is selected.
  QTest::keyClicks(&view, "z");
  EXPECT_EQ(view.Box().WholeText(), "z");
}

TEST_F(TextBoxViewTest, ByteSelectionMapsToCharacters) {
  TextBoxView view(Kind::Editable, utf8_, nullptr);
  ASSERT_TRUE(view.Box().SetText("\xe3\x81\x82\r\n\xe3\x81\x84\xe3\x81\x86"));  // あ CR LF いう
  // Start and length count bytes: あ takes bytes 0 to 2 and CR LF 3 and 4, so い is bytes 5 to 7,
  // while in the widget it is the one character at position 2.
  view.Box().SetSelection(5, 3);
  EXPECT_EQ(SelectedInWidget(view), u"い"_qs);
  EXPECT_EQ(view.Box().SelectedText(), "\xe3\x81\x84");
}

// Qt paints a view without focus in the Inactive colours; a highlight equal to the background,
// with the usual text colour, leaves the selection in place but unseen.
TEST_F(TextBoxViewTest, SelectionHiddenWithoutFocus) {
  TextBoxView view(Kind::Editable, utf8_, nullptr);
  const QPalette p = view.palette();
  EXPECT_EQ(p.color(QPalette::Inactive, QPalette::Highlight), p.color(QPalette::Inactive, QPalette::Base));
  EXPECT_EQ(p.color(QPalette::Inactive, QPalette::HighlightedText), p.color(QPalette::Inactive, QPalette::Text));
  EXPECT_NE(p.color(QPalette::Active, QPalette::Highlight), p.color(QPalette::Active, QPalette::Base));
}

TEST_F(TextBoxViewTest, BoxSettings) {
  TextBoxView memo(Kind::Editable, utf8_, nullptr);
  TextBoxView before(Kind::ReadOnly, utf8_, nullptr);
  EXPECT_FALSE(memo.isReadOnly());
  EXPECT_TRUE(before.isReadOnly());
  for (const TextBoxView* view : {&memo, &before}) {
    EXPECT_EQ(view->lineWrapMode(), QPlainTextEdit::WidgetWidth);
    EXPECT_EQ(view->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    EXPECT_EQ(view->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    EXPECT_TRUE(view->tabChangesFocus());
  }
}

TEST_F(TextBoxViewTest, ReadOnlyViewShowsAChangeOnTheNextEventLoopPass) {
  TextBoxView view(Kind::ReadOnly, utf8_, nullptr);
  ASSERT_TRUE(view.Box().SetText("after"));
  // The display must still lag here: the update waits for the event loop, which has not run since
  // SetText().
  EXPECT_FALSE(view.ShowsBoxText());
  QCoreApplication::processEvents();
  EXPECT_TRUE(view.ShowsBoxText());
  EXPECT_EQ(view.toPlainText(), u"after"_qs);
}

TEST_F(TextBoxViewTest, ReadOnlyViewShowsALoadAtItsRepaint) {
  TextBoxView view(Kind::ReadOnly, utf8_, nullptr);
  view.Box().SetRedraw(false);
  ASSERT_TRUE(view.Box().SetText("loaded"));
  EXPECT_FALSE(view.ShowsBoxText());
  view.Box().SetRedraw(true);  // the first repaint is never put off
  // Checked with no event loop pass in between, so SetRedraw(true) itself must have brought the
  // display up to date.
  EXPECT_TRUE(view.ShowsBoxText());
  EXPECT_EQ(view.toPlainText(), u"loaded"_qs);
}

TEST_F(TextBoxViewTest, ReadOnlyViewNeverChangesItsBytes) {
  TextBoxView view(Kind::ReadOnly, utf8_, nullptr);
  // FF is no valid UTF-8 and the last CR has no LF, so neither would survive a trip through the
  // widget's text and back.
  ASSERT_TRUE(view.Box().SetText("a\xff\r\nb\r"));
  view.ShowBoxNow();
  EXPECT_EQ(view.Box().WholeText(), "a\xff\r\nb\r");
  EXPECT_EQ(view.toPlainText().left(1), u"a"_qs);
}

TEST_F(TextBoxViewTest, HugeTextShowsOnlyItsBeginningButStaysWhole) {
  TextBoxView view(Kind::ReadOnly, utf8_, nullptr);
  std::string text;
  for (int i = 0; text.size() < 3 * TextBoxView::kShownBytes; ++i) text += "line " + std::to_string(i) + "\r\n";
  ASSERT_TRUE(view.Box().SetText(text));
  view.ShowBoxNow();
  EXPECT_EQ(view.Box().WholeText(), text);
  const QString shown = view.toPlainText();
  EXPECT_LE(static_cast<std::size_t>(shown.size()), TextBoxView::kShownBytes + 2);
  EXPECT_TRUE(shown.startsWith(u"line 0\nline 1\n"_qs));
}

TEST_F(TextBoxViewTest, ShortenedDisplayNeverSplitsACharacter) {
  TextBoxView view(Kind::ReadOnly, utf8_, nullptr);
  std::string text = "a";  // shifts every three-byte character off the cut
  while (text.size() < 2 * TextBoxView::kShownBytes) text += "\xe3\x81\x82";
  ASSERT_TRUE(view.Box().SetText(text));
  view.ShowBoxNow();
  const QString shown = view.toPlainText();
  // A character cut in two would be decoded to U+FFFD, as a part of its three bytes is no valid
  // UTF-8.
  EXPECT_FALSE(shown.contains(QChar::ReplacementCharacter));
}

}  // namespace
}  // namespace okikae::gui
