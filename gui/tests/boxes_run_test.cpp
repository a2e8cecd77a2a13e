// The window's four boxes through a real run: what they show of each file,
// when they are redrawn and emptied, and what they refuse.
#include "gui/boxes_run_observer.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "run/batch_run.h"
#include "failures/failures.h"
#include "gui/tests/recording_listener.h"
#include "testsupport/named_rows.h"
#include "testsupport/privileges.h"
#include "testsupport/small_file_system.h"
#include "testsupport/temp_folder.h"

namespace okikae::gui {
namespace {

using test_support::ReadFile;
using test_support::TempDir;
using test_support::WriteFile;

// The window's boxes as at start-up, each holding one line break, and the
// list's paths in a fresh folder.
class BoxesRun : public ::testing::Test {
 protected:
  // A failed ASSERT here returns from this helper only; the calling test is marked as failed but
  // still goes on to its next statement.
  void Patterns(const Text& search, const Text& replacement) {
    ASSERT_TRUE(search_box.SetText(search));
    ASSERT_TRUE(replacement_box.SetText(replacement));
  }
  // The request is built from what the pattern boxes hold at the time of the call, so Patterns
  // must come first; without it the search text is the start-up line break. Exceptions from the
  // run pass through to the caller, which is what the EXPECT_THROW tests rely on.
  void Run(RunMode mode = RunMode::Rewrite) {
    PathsInOrder paths(entries);
    const RunRequest request{paths, search_box.WholeText(), replacement_box.WholeText(), false, mode,
                             TextModel()};
    // The last member stands in for the completion box: its text is collected in `shown`, so no
    // test waits for a user to close a box.
    BoxesRunObserver boxes({search_box, replacement_box, before_box, after_box,
                            [this](std::string_view text) { shown.emplace_back(text); }});
    RunBatchReplacement(request, boxes);
  }

  TempDir dir;
  std::vector<std::string> entries;
  TextBox search_box{"\r\n"};
  TextBox replacement_box{"\r\n"};
  TextBox before_box{"\r\n"};
  TextBox after_box{"\r\n"};
  std::vector<std::string> shown;  // the completion box's texts
};

// Comparing the whole vector also proves that the completion text came exactly once.
const std::vector<std::string> kFinished{"Finished!"};

struct LoadCase {
  const char* name;
  std::string file;
  std::string box_before;
  std::string box_after;
};

class LoadIntoTheBeforeBox : public BoxesRun, public ::testing::WithParamInterface<LoadCase> {};

TEST_P(LoadIntoTheBeforeBox, ShowsTheFileTextWithCrLfLineBreaks) {
  WriteFile(dir / "a.txt", GetParam().file);
  entries = {dir / "a.txt"};
  ASSERT_TRUE(before_box.SetText(GetParam().box_before));
  // A dry run leaves the loaded text in the box; a rewrite empties the box once the file is saved,
  // and there would be nothing left to compare.
  Run(RunMode::DryRun);
  EXPECT_EQ(before_box.WholeText(), GetParam().box_after);
}

// In the first row a lone LF, a lone CR and a CR LF pair each become one CR LF. The last row
// starts from a filled box, so an empty file has to clear it rather than leave the old text.
INSTANTIATE_TEST_SUITE_P(
    Files, LoadIntoTheBeforeBox,
    ::testing::Values(
        LoadCase{"MixedLineBreaks", "one\ntwo\rthree\r\nfour", "\r\n", "one\r\ntwo\r\nthree\r\nfour"},
        LoadCase{"ByteOrderMarkKeptNoFinalBreakAdded", "\xEF\xBB\xBFtext", "", "\xEF\xBB\xBFtext"},
        LoadCase{"EmptyFileEmptiesTheBox", "", "\r\n", ""}),
    test_support::RowName());

TEST_F(BoxesRun, BeforeBoxIsLeftAloneWhenItAlreadyHoldsTheText) {
  WriteFile(dir / "same.txt", "a\nb");
  entries = {dir / "same.txt"};
  ASSERT_TRUE(before_box.SetText("a\r\nb"));
  // Attached after the box is filled, so the change made by the setup is not counted. The file's
  // "a\nb" converts to just what the box holds, hence no text change, yet one repaint is still
  // expected.
  RecordingListener listener(before_box);
  Run(RunMode::DryRun);
  EXPECT_EQ(listener.text_changes, 0);
  EXPECT_EQ(listener.repaints, 1);
}

TEST_F(BoxesRun, BeforeBoxChangesWithRedrawOffAndRepaintsOnce) {
  WriteFile(dir / "a.txt", "new");
  entries = {dir / "a.txt"};
  ASSERT_TRUE(before_box.SetText("old"));
  RecordingListener listener(before_box);
  Run(RunMode::DryRun);
  EXPECT_EQ(listener.text_changes, 1);
  // Counts changes that arrive while redraw is on; the one change must fall between switching it
  // off and on again.
  EXPECT_EQ(listener.changes_while_drawing, 0);
  EXPECT_EQ(listener.repaints, 1);
  EXPECT_TRUE(before_box.RedrawEnabled());
}

TEST_F(BoxesRun, BeforeBoxRefusalRepaintsAndKeepsTheBoxAndTheFile) {
  WriteFile(dir / "big.txt", "0123456789");
  entries = {dir / "big.txt"};
  ASSERT_TRUE(before_box.SetText("old"));
  // Five bytes hold "old" but not the ten of the file. The refusal has to leave redraw switched on
  // again, or the box would stay frozen after the error.
  before_box.SetCapacity(5);
  RecordingListener listener(before_box);
  EXPECT_THROW(Run(), ETextTooLargeError);
  EXPECT_EQ(before_box.WholeText(), "old");
  EXPECT_TRUE(before_box.RedrawEnabled());
  EXPECT_EQ(listener.repaints, 1);
  EXPECT_EQ(ReadFile(dir / "big.txt"), "0123456789");
  EXPECT_TRUE(shown.empty());
}

TEST_F(BoxesRun, BeforeBoxCapacityCountsTheConvertedText) {
  WriteFile(dir / "lf.txt", "a\nb");  // 3 bytes, 4 once made CR LF
  entries = {dir / "lf.txt"};
  before_box.SetCapacity(3);
  EXPECT_THROW(Run(), ETextTooLargeError);
  EXPECT_EQ(ReadFile(dir / "lf.txt"), "a\nb");
}

// A reader's lock is held throughout: had the run opened the file for
// writing, it would have failed with the create failure instead.
TEST_F(BoxesRun, AfterBoxRefusalStopsBeforeTheFileIsOpenedForWriting) {
  WriteFile(dir / "a.txt", "aaa");
  UniqueFd reader = test_support::Open(dir / "a.txt", O_RDONLY);
  ASSERT_EQ(::flock(reader.Get(), LOCK_SH), 0);
  entries = {dir / "a.txt"};
  Patterns("a", "bb");
  // Three a's become six b's, one byte over the capacity, while the before box has no such limit
  // and already shows "aaa" when the run stops.
  after_box.SetCapacity(5);
  EXPECT_THROW(Run(), ETextTooLargeError);
  reader.Close();
  EXPECT_EQ(ReadFile(dir / "a.txt"), "aaa");
  EXPECT_EQ(before_box.WholeText(), "aaa");
  EXPECT_TRUE(shown.empty());
}

TEST_F(BoxesRun, EmptyListFinishesAtOnceAndLeavesTheBoxes) {
  // A selection of one character tells the two outcomes apart: a run that selected the patterns
  // would select the whole two-character line break.
  search_box.SetSelection(0, 1);
  Run();
  EXPECT_EQ(shown, kFinished);
  EXPECT_EQ(search_box.SelectionLength(), 1u);
  EXPECT_EQ(before_box.WholeText(), "\r\n");
  EXPECT_EQ(after_box.WholeText(), "\r\n");
}

TEST_F(BoxesRun, SavedFileEmptiesBothBoxesAndSelectsThePatterns) {
  WriteFile(dir / "a.txt", "A b A\n");
  entries = {dir / "a.txt"};
  Patterns("A", "B");
  Run();
  // The file had a bare LF: a rewrite saves the converted text, so line breaks come out as CR LF
  // even where no match was replaced.
  EXPECT_EQ(ReadFile(dir / "a.txt"), "B b B\r\n");
  EXPECT_EQ(shown, kFinished);
  EXPECT_EQ(before_box.WholeText(), "");
  EXPECT_EQ(after_box.WholeText(), "");
  EXPECT_EQ(search_box.SelectedText(), "A");
  EXPECT_EQ(replacement_box.SelectedText(), "B");
}

TEST_F(BoxesRun, FirstEntryFailingLeavesBoxesAndSelectionAsTheyWere) {
  WriteFile(dir / "b.txt", "A");
  entries = {dir / "missing.txt", dir / "b.txt"};
  Patterns("A", "B");
  // The empty selection is the marker here: had the run reached the point where it selects the
  // patterns, the length would be 1.
  search_box.SetSelection(0, 0);
  EXPECT_THROW(Run(), EFOpenError);
  EXPECT_EQ(search_box.SelectionLength(), 0u);
  EXPECT_EQ(before_box.WholeText(), "\r\n");
  EXPECT_EQ(after_box.WholeText(), "\r\n");
  EXPECT_TRUE(shown.empty());
}

TEST_F(BoxesRun, FullDiskKeepsTheFileAndBothBoxesShowItsTexts) {
  OKIKAE_REQUIRE_ROOT();
  test_support::SmallFileSystem disk(256 * 1024);
  const std::string b_text(2000, 'a');
  WriteFile(disk / "a.txt", "a");
  WriteFile(disk / "b.txt", b_text);
  disk.FillUp("filler", 8192);  // room for a's result, not for b's
  entries = {disk / "a.txt", disk / "b.txt"};
  // Each a grows tenfold: the first file needs 10 bytes, the second 20000, more than the 8192 left
  // free. The write therefore fails on the second file, after both boxes have taken its texts.
  Patterns("a", "bbbbbbbbbb");
  EXPECT_THROW(Run(), EWriteError);
  // EXPECT_TRUE on a comparison keeps these long texts out of the failure output, which EXPECT_EQ
  // would print in full.
  EXPECT_TRUE(ReadFile(disk / "b.txt") == b_text);
  EXPECT_TRUE(before_box.WholeText() == b_text);
  EXPECT_EQ(after_box.WholeText().size(), 20000u);
  EXPECT_TRUE(shown.empty());
}

// prefix, number, suffix (built by appending: GCC 12 warns wrongly about
// literal + std::string here).
std::string Numbered(const char* prefix, int number, const char* suffix = "") {
  std::string text(prefix);
  text.append(std::to_string(number)).append(suffix);
  return text;
}

// What a box held each time its text changed, and each repaint.
class TextLog : public TextBoxListener {
 public:
  explicit TextLog(const TextBox& box) : box_(box) {}
  // Reads the box during the notification, so each entry is the text at that moment and not the
  // final one.
  void TextChanged() override { texts.push_back(box_.WholeText()); }
  void SelectionChanged() override {}
  // The marker goes into the same list as the texts, so comparing the list also checks where
  // repaints fall between changes.
  void RepaintRequested() override { texts.push_back("<repaint>"); }
  std::vector<std::string> texts;

 private:
  const TextBox& box_;
};

// Many files, so that the next ones are made ready while each is put in
// place: the boxes still show every file's texts in list order, as a run
// of one file after another shows them.
TEST_F(BoxesRun, ManyFilesAreShownAndRewrittenInListOrder) {
  TextLog before_log(before_box), after_log(after_box);
  before_box.SetListener(&before_log);
  after_box.SetListener(&after_log);
  std::vector<std::string> before_texts, after_texts;
  for (int i = 0; i < 60; ++i) {
    const std::string name = Numbered("f", 100 + i);
    WriteFile(dir / name, Numbered("A", i, "\n"));
    entries.push_back(dir / name);
    // For file 0 the before box shows "A0\r\n", repaints once, then is emptied after the save,
    // with no repaint for the emptying. The after box gets "B0\r\n" and then nothing, without a
    // repaint.
    for (const std::string& text : {Numbered("A", i, "\r\n"), std::string("<repaint>"), std::string()})
      before_texts.push_back(text);
    for (const std::string& text : {Numbered("B", i, "\r\n"), std::string()}) after_texts.push_back(text);
  }
  Patterns("A", "B");
  Run();
  // The logs are locals and die before the fixture's boxes, so the boxes must let go of them
  // first.
  before_box.SetListener(nullptr);
  after_box.SetListener(nullptr);
  EXPECT_EQ(before_log.texts, before_texts);
  EXPECT_EQ(after_log.texts, after_texts);
  EXPECT_EQ(shown, kFinished);
}

}  // namespace
}  // namespace okikae::gui
