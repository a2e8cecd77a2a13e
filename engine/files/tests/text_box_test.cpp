/*
 * Pins down how a TextBox keeps its text, capacity, selection and redraw state in step, and what
 * it tells a listener. The tests drive the box directly and read its state back; where
 * notifications matter, a RecordingListener counts them. That listener is declared after the box,
 * so it is destroyed first and can still unregister itself.
 */
#include "files/text_box.h"

#include <gtest/gtest.h>

#include "recording_listener.h"

namespace okikae {
namespace {

using test_support::RecordingListener;

TEST(TextBox, StartsWithWhatItIsGiven) {
  TextBox box("\r\n");
  EXPECT_EQ(box.WholeText(), "\r\n");
  EXPECT_EQ(box.Capacity(), kLargestText);
  EXPECT_TRUE(box.RedrawEnabled());
}

TEST(TextBox, TakesTextUpToItsCapacity) {
  TextBox box;
  box.SetCapacity(4);
  EXPECT_TRUE(box.SetText("abcd"));
  EXPECT_EQ(box.WholeText(), "abcd");
}

TEST(TextBox, RefusesTextBeyondItsCapacityAndStaysAsItWas) {
  TextBox box("old");
  RecordingListener listener(box);
  // A selection other than the default makes it visible if a refused text resets it. The old
  // text's 3 bytes fit the new capacity of 4, while the 5 offered do not.
  box.SetSelection(1, 1);
  box.SetCapacity(4);
  EXPECT_FALSE(box.SetText("abcde"));
  EXPECT_EQ(box.WholeText(), "old");
  EXPECT_EQ(box.SelectionStart(), 1u);
  EXPECT_EQ(box.SelectionLength(), 1u);
  EXPECT_EQ(listener.text_changes, 0);
}

TEST(TextBox, SelectAllGivesTheWholeTextByteForByte) {
  // The explicit length carries the bytes past the NUL; without it the literal would end after
  // "b", at 4 bytes instead of 8.
  const Text bytes("a\r\nb\0c\x82\xa0", 8);
  TextBox box(bytes);
  box.SelectAll();
  EXPECT_EQ(box.SelectionStart(), 0u);
  EXPECT_EQ(box.SelectionLength(), bytes.size());
  EXPECT_EQ(box.SelectedText(), bytes);
}

TEST(TextBox, SelectedTextOfAnEmptyBoxIsEmpty) {
  TextBox box;
  box.SelectAll();
  EXPECT_EQ(box.SelectedText(), "");
}

TEST(TextBox, SelectedTextIsTheStretchFromTheSelectionStart) {
  TextBox box("abcdef");
  box.SetSelection(2, 3);
  EXPECT_EQ(box.SelectedText(), "cde");
  // A selection beyond the end is cut back to the text.
  box.SetSelection(4, 100);
  EXPECT_EQ(box.SelectedText(), "ef");
  // A start past the end is cut back as well, which leaves nothing to select.
  box.SetSelection(100, 1);
  EXPECT_EQ(box.SelectedText(), "");
}

TEST(TextBox, SettingATextCollapsesTheSelection) {
  TextBox box("abcdef");
  box.SelectAll();
  ASSERT_TRUE(box.SetText("xy"));
  EXPECT_EQ(box.SelectionLength(), 0u);
  EXPECT_EQ(box.SelectedText(), "");
}

TEST(TextBox, ClearEmptiesTheBoxAndItsSelection) {
  TextBox box("\r\n");
  box.SelectAll();
  box.Clear();
  EXPECT_EQ(box.WholeText(), "");
  EXPECT_EQ(box.SelectionLength(), 0u);
  box.SelectAll();
  EXPECT_EQ(box.SelectedText(), "");
}

TEST(TextBox, TellsItsListenerOfEachChange) {
  TextBox box;
  RecordingListener listener(box);
  ASSERT_TRUE(box.SetText("abc"));
  box.SelectAll();
  box.SetSelection(0, 1);
  box.Clear();
  // SetText and Clear make the two text changes, SelectAll and SetSelection the two selection
  // changes. Clear also collapses the selection, but that is not reported as a selection change.
  EXPECT_EQ(listener.text_changes, 2);
  EXPECT_EQ(listener.selection_changes, 2);
  EXPECT_EQ(listener.repaints, 0);
}

TEST(TextBox, RedrawOnAgainAsksForOneRepaint) {
  TextBox box;
  RecordingListener listener(box);
  box.SetRedraw(false);
  EXPECT_FALSE(box.RedrawEnabled());
  ASSERT_TRUE(box.SetText("abc"));
  EXPECT_EQ(listener.repaints, 0);
  box.SetRedraw(true);
  EXPECT_TRUE(box.RedrawEnabled());
  EXPECT_EQ(listener.repaints, 1);
  // The listener checks the redraw state inside each text notification, so this shows that redraw
  // was still off when the text changed.
  EXPECT_EQ(listener.changes_while_drawing, 0);
}

// Runs the calls that would otherwise notify a listener, with none ever set.
TEST(TextBox, WorksWithoutAListener) {
  TextBox box;
  box.SetRedraw(false);
  ASSERT_TRUE(box.SetText("abc"));
  box.SelectAll();
  box.Clear();
  box.SetRedraw(true);
  EXPECT_EQ(box.WholeText(), "");
}

}  // namespace
}  // namespace okikae
