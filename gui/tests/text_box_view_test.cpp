#include "gui/text_box_view.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTest>
#include <QTextCursor>

#include <string>

namespace okikae::gui {
namespace {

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
  EXPECT_EQ(view.textCursor().selectionEnd(), view.document()->characterCount() - 1);
  // Typing now replaces the whole text, as in a box whose text is selected.
  QTest::keyClicks(&view, "z");
  EXPECT_EQ(view.Box().WholeText(), "z");
}

TEST_F(TextBoxViewTest, ByteSelectionMapsToCharacters) {
  TextBoxView view(Kind::Editable, utf8_, nullptr);
  ASSERT_TRUE(view.Box().SetText("\xe3\x81\x82\r\n\xe3\x81\x84\xe3\x81\x86"));  // あ CR LF いう
  view.Box().SetSelection(5, 3);
  EXPECT_EQ(SelectedInWidget(view), u"い"_qs);
  EXPECT_EQ(view.Box().SelectedText(), "\xe3\x81\x84");
}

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
  EXPECT_TRUE(view.ShowsBoxText());
  EXPECT_EQ(view.toPlainText(), u"loaded"_qs);
}

TEST_F(TextBoxViewTest, ReadOnlyViewNeverChangesItsBytes) {
  TextBoxView view(Kind::ReadOnly, utf8_, nullptr);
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
  EXPECT_FALSE(shown.contains(QChar::ReplacementCharacter));
}

}  // namespace
}  // namespace okikae::gui
