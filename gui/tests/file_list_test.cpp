// The file list and file drops, offscreen: drops arrive as Qt drag events on
// a window and on each kind of control, as a file manager's drag would.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTest>
#include <QUrl>
#include <QVBoxLayout>
#include <QWidget>

#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "failures/failures.h"
#include "text/locale_posix.h"
#include "gui/Unit1.h"
#include "gui/file_drop.h"
#include "gui/file_list_box.h"
#include "gui/tests/message_box_watch.h"
#include "gui/tests/window_controls.h"
#include "messages/failure_text.h"
#include "testsupport/named_rows.h"

namespace okikae::gui {
namespace {

using test_support::PrintTo;

using Paths = std::vector<std::string>;

// The paths pass through decodeName into a QString, so this suits names that are valid in the file
// system's encoding. Tests with other bytes build their data with UriList, where percent encoding
// carries them.
std::unique_ptr<QMimeData> FileUrls(const Paths& paths) {
  auto data = std::make_unique<QMimeData>();
  QList<QUrl> urls;
  for (const auto& p : paths) urls.append(QUrl::fromLocalFile(QFile::decodeName(QByteArray::fromStdString(p))));
  data->setUrls(urls);
  return data;
}

// A uri-list exactly as a file manager sends it, percent encoding and all.
std::unique_ptr<QMimeData> UriList(const QByteArray& list) {
  auto data = std::make_unique<QMimeData>();
  data->setData("text/uri-list", list);
  return data;
}

// What a drop does to the control under it: enter, move, then drop, each
// sent as the window system would deliver it. Returns whether the drop was
// accepted.
bool DragAndDrop(QWidget* target, const QMimeData& data) {
  const QPoint at(5, 5);
  // The events keep a pointer to the data and do not own it, so the caller's object has to live
  // until the drop has been delivered.
  QDragEnterEvent enter(at, Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
  // sendEvent delivers before it returns, so the accepted flag can be read straight after.
  // QApplication offers a drag enter to the target and then to its parents up to the window,
  // passing over widgets that do not accept drops.
  QApplication::sendEvent(target, &enter);
  // A drag refused on entry gets no move or drop, as with a real drag.
  if (!enter.isAccepted()) return false;
  QDragMoveEvent move(at, Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(target, &move);
  QDropEvent drop(QPointF(at), Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(target, &drop);
  return drop.isAccepted();
}

// A window with one control of each kind, the forwarder installed on it.
struct DropWindow {
  QWidget window;
  // The controls start without a parent; adding them to the layout below makes them children of
  // the window, which then frees them. The text is what the tests compare with to see whether a
  // drop changed the box.
  QPlainTextEdit* text_box = new QPlainTextEdit("typed\n");
  QListWidget* list = new QListWidget;
  QPushButton* button = new QPushButton("button");
  QCheckBox* check_box = new QCheckBox("check");
  QLabel* label = new QLabel("label");
  // One element for each call of the handler, so a size of 1 also shows that a drop was not
  // reported twice.
  std::vector<Paths> drops;
  FileDropForwarder* forwarder = nullptr;

  explicit DropWindow(bool install = true) {
    auto* layout = new QVBoxLayout(&window);
    for (QWidget* w : std::initializer_list<QWidget*>{text_box, list, button, check_box, label}) layout->addWidget(w);
    if (install) {
      // The handler captures this, so a DropWindow has to stay where it was built; its QWidget
      // member already rules out copying and moving.
      forwarder = new FileDropForwarder(&window, [this](const Paths& p) { drops.push_back(p); });
      // Runs after the loop above, when the controls are already children of the window.
      forwarder->InstallOn(&window);
    }
    window.resize(300, 400);
    window.show();
  }
};

struct DropTarget {
  const char* name;
  // A function and not a pointer, because the rows exist before the test body builds the window
  // whose widget they name.
  std::function<QWidget*(DropWindow&)> pick;
};

class DropOnControl : public ::testing::TestWithParam<DropTarget> {};

TEST_P(DropOnControl, ReachesTheHandlerAndLeavesTheTextBoxAlone) {
  DropWindow w;
  const Paths paths = {"/tmp/okikae drop/a.txt", "/tmp/b.txt", "/tmp/c"};
  const auto data = FileUrls(paths);

  EXPECT_TRUE(DragAndDrop(GetParam().pick(w), *data));

  ASSERT_EQ(w.drops.size(), 1u);
  // The space in the first path must come back as a space and not as %20, and the order must be
  // that of the drag.
  EXPECT_EQ(w.drops[0], paths);
  EXPECT_EQ(w.text_box->toPlainText(), "typed\n");
}

// Text boxes and lists appear twice because a scroll area's viewport is a widget of its own and
// the one that lies under the mouse.
INSTANTIATE_TEST_SUITE_P(
    EveryKindOfControl, DropOnControl,
    ::testing::Values(DropTarget{"Window", [](DropWindow& w) -> QWidget* { return &w.window; }},
                      DropTarget{"TextBox", [](DropWindow& w) -> QWidget* { return w.text_box; }},
                      DropTarget{"TextBoxViewport", [](DropWindow& w) { return w.text_box->viewport(); }},
                      DropTarget{"List", [](DropWindow& w) -> QWidget* { return w.list; }},
                      DropTarget{"ListViewport", [](DropWindow& w) { return w.list->viewport(); }},
                      DropTarget{"Button", [](DropWindow& w) -> QWidget* { return w.button; }},
                      DropTarget{"CheckBox", [](DropWindow& w) -> QWidget* { return w.check_box; }},
                      DropTarget{"Label", [](DropWindow& w) -> QWidget* { return w.label; }}),
    test_support::RowName());

// Without the forwarder a text box takes a file drop as text: the fault the
// forwarder exists for, and proof that these drops reach the text box.
TEST(FileDrop, WithoutTheForwarderTheTextBoxInsertsTheUrl) {
  DropWindow w(/*install=*/false);
  const auto data = FileUrls({"/tmp/a.txt"});
  DragAndDrop(w.text_box->viewport(), *data);
  EXPECT_TRUE(w.text_box->toPlainText().contains("a.txt"));
}

TEST(FileDrop, TextDropsAreLeftToTheTextBox) {
  DropWindow w;
  QMimeData data;
  data.setText("dropped words");
  // The data has no URLs, so the forwarder has to let the events through to the box, which inserts
  // the words itself.
  DragAndDrop(w.text_box->viewport(), data);
  EXPECT_TRUE(w.drops.empty());
  EXPECT_TRUE(w.text_box->toPlainText().contains("dropped words"));
}

TEST(FileDrop, WebLinksAloneAreLeftToTheControls) {
  DropWindow w;
  const auto data = UriList("https://example.com/a.txt\r\n");
  // With no local file in the list the forwarder does not take the drag, and a button takes no
  // drops of its own, so the enter event stays unaccepted and no drop is sent.
  EXPECT_FALSE(DragAndDrop(w.button, *data));
  EXPECT_TRUE(w.drops.empty());
}

TEST(FileDrop, InstallMakesTheWindowADropTarget) {
  DropWindow w;
  // A QWidget does not accept drops by default, and QApplication passes over widgets that do not,
  // so the window's own area depends on this being set.
  EXPECT_TRUE(w.window.acceptDrops());
}

struct UriCase {
  const char* name;
  QByteArray uri_list;
  Paths expected;
};

class PathsOfDrop : public ::testing::TestWithParam<UriCase> {};

TEST_P(PathsOfDrop, AreTheFileSystemsBytesInOrder) {
  // The temporary QMimeData lives until the end of the full expression, which is long enough for
  // the call that reads it.
  EXPECT_EQ(LocalPathsOfDrop(*UriList(GetParam().uri_list)), GetParam().expected);
}

// Percent escapes become raw bytes whether or not they form UTF-8: caf%E9 gives the single byte
// E9. URLs of other schemes are passed over without disturbing the order, a host in a file URL
// becomes a leading //server, and a folder keeps its trailing slash.
INSTANTIATE_TEST_SUITE_P(
    UriLists, PathsOfDrop,
    ::testing::Values(
        UriCase{"ThreeFilesInOrder", "file:///tmp/c\r\nfile:///tmp/a\r\nfile:///tmp/b\r\n",
                {"/tmp/c", "/tmp/a", "/tmp/b"}},
        UriCase{"NonLocalPassedOver",
                "https://example.com/x\r\nfile:///tmp/a\r\nsftp://host/y\r\nfile:///tmp/b\r\n",
                {"/tmp/a", "/tmp/b"}},
        UriCase{"SpacesAndPercent", "file:///tmp/my%20file%25.txt\r\n", {"/tmp/my file%.txt"}},
        UriCase{"Japanese", "file:///tmp/%E6%97%A5%E6%9C%AC.txt\r\n", {"/tmp/\xE6\x97\xA5\xE6\x9C\xAC.txt"}},
        UriCase{"NotUtf8", "file:///tmp/caf%E9/%82%A0%FF.txt\r\n", {"/tmp/caf\xE9/\x82\xA0\xFF.txt"}},
        UriCase{"FolderAmongFiles", "file:///tmp/a\r\nfile:///tmp/dir/\r\nfile:///tmp/b\r\n",
                {"/tmp/a", "/tmp/dir/", "/tmp/b"}},
        UriCase{"NetworkHost", "file://server/share/a.txt\r\n", {"//server/share/a.txt"}},
        UriCase{"Empty", "", {}}),
    test_support::RowName());

TEST(FileDrop, NonUtf8NameComesThroughTheForwarderUnchanged) {
  DropWindow w;
  const auto data = UriList("file:///tmp/%82%A0%82%A2.txt\r\n");
  DragAndDrop(w.list->viewport(), *data);
  ASSERT_EQ(w.drops.size(), 1u);
  // These four bytes are not valid UTF-8, so a path that went through an ordinary decoded string
  // on its way to the handler would not compare equal.
  EXPECT_EQ(w.drops[0], Paths{"/tmp/\x82\xA0\x82\xA2.txt"});
}

// --- The list ---

Paths EntriesOf(const FileListBox& list) {
  Paths out;
  for (std::size_t i = 0; i < list.Count(); ++i) out.push_back(list.EntryAt(i));
  return out;
}

// The digit is the starting row, so the tables below can be read directly: deleting rows 1 and 3
// leaves p0, p2 and p4.
const Paths kFive = {"p0", "p1", "p2", "p3", "p4"};

struct SelectionCase {
  const char* name;
  std::vector<int> selected;
  Paths remaining;
};

class DeleteSelected : public ::testing::TestWithParam<SelectionCase> {};

TEST_P(DeleteSelected, RemovesExactlyTheSelectedEntries) {
  FileListBox list;
  list.ReplaceEntries(kFive);
  for (int row : GetParam().selected) list.item(row)->setSelected(true);
  list.DeleteSelectedEntries();
  EXPECT_EQ(EntriesOf(list), GetParam().remaining);
}

// Removing row 2 moves p3 from row 3 up to row 2, so row numbers gathered beforehand stay valid
// only when the later rows go first.
INSTANTIATE_TEST_SUITE_P(
    Selections, DeleteSelected,
    ::testing::Values(SelectionCase{"OneAndThree", {1, 3}, {"p0", "p2", "p4"}},
                      SelectionCase{"None", {}, kFive},
                      SelectionCase{"All", {0, 1, 2, 3, 4}, {}},
                      // Neighbours: a walk upwards would skip the second.
                      SelectionCase{"AdjacentPair", {2, 3}, {"p0", "p1", "p4"}},
                      SelectionCase{"FirstAndLast", {0, 4}, {"p1", "p2", "p3"}},
                      SelectionCase{"TwoRuns", {0, 1, 3, 4}, {"p2"}},
                      SelectionCase{"LastOnly", {4}, {"p0", "p1", "p2", "p3"}}),
    test_support::RowName());

struct CaretCase {
  const char* name;
  Paths entries;
  int caret;  // -1: no row was ever made current
  std::vector<int> selected;
};

class DeleteAll : public ::testing::TestWithParam<CaretCase> {};

TEST_P(DeleteAll, EmptiesTheListWhereverTheCaretStands) {
  FileListBox list;
  list.ReplaceEntries(GetParam().entries);
  // NoUpdate moves the caret without selecting its row; a plain setCurrentRow would select it too,
  // and the rows without a selection would no longer test that case.
  if (GetParam().caret >= 0) list.setCurrentRow(GetParam().caret, QItemSelectionModel::NoUpdate);
  for (int row : GetParam().selected) list.item(row)->setSelected(true);
  list.DeleteAllEntries();
  EXPECT_EQ(list.Count(), 0u);
}

// The result must not depend on caret or selection, nor on there being any entries: an empty list
// with no caret stays empty.
INSTANTIATE_TEST_SUITE_P(
    Carets, DeleteAll,
    ::testing::Values(CaretCase{"First", kFive, 0, {}}, CaretCase{"Last", kFive, 4, {}},
                      CaretCase{"Middle", kFive, 2, {}}, CaretCase{"MiddleWithSelection", kFive, 2, {0, 3}},
                      CaretCase{"LastWithAllSelected", kFive, 4, {0, 1, 2, 3, 4}},
                      CaretCase{"NeverSet", kFive, -1, {}}, CaretCase{"Single", {"p0"}, 0, {}},
                      CaretCase{"Empty", {}, -1, {}}),
    test_support::RowName());

TEST(FileList, CaretOfAnUntouchedListIsTheFirstRow) {
  FileListBox list;
  EXPECT_EQ(list.CaretRow(), -1);
  list.ReplaceEntries(kFive);
  // An empty list has no caret row and gives -1. Once it has entries, a current row of -1 is
  // reported as 0, and a row the view has made current is reported as it is.
  EXPECT_EQ(list.CaretRow(), list.currentRow() < 0 ? 0 : list.currentRow());
}

TEST(FileList, ADropReplacesTheWholeList) {
  FileListBox list;
  list.ReplaceEntries({"/a", "/b", "/c"});
  list.item(1)->setSelected(true);
  list.ReplaceEntries({"/d"});
  EXPECT_EQ(EntriesOf(list), Paths{"/d"});
  // The new entry must not inherit the selection made on the old list.
  EXPECT_TRUE(list.selectedItems().isEmpty());
}

TEST(FileList, TheSameFileInTwoDropsIsListedOnce) {
  FileListBox list;
  list.ReplaceEntries({"/a"});
  list.ReplaceEntries({"/a"});
  // Once because the second drop replaces the first, not because equal paths are looked for; the
  // next test shows that they are kept.
  EXPECT_EQ(EntriesOf(list), Paths{"/a"});
}

TEST(FileList, DuplicatesInOneDropAreKept) {
  FileListBox list;
  list.ReplaceEntries({"/a", "/a"});
  EXPECT_EQ(EntriesOf(list), (Paths{"/a", "/a"}));
}

TEST(FileList, ALongPathIsKeptAndShownWhole) {
  std::string path = "/";
  while (path.size() < 4000) path += "segment-of-a-long-path/";
  // The loop stops at the first length not below 4000: one slash and 174 segments of 23 characters
  // make 4003, cut here to 4000.
  path.resize(4000);
  FileListBox list;
  list.ReplaceEntries({path});
  EXPECT_EQ(list.EntryAt(0), path);
  EXPECT_EQ(list.item(0)->text().toStdString(), path);
}

// The bytes are not valid UTF-8 and could not be recovered from the shown text, so an entry has to
// be stored apart from what the item displays.
TEST(FileList, NonUtf8BytesAreKeptExactly) {
  const std::string path = "/tmp/\x82\xA0\xFF\xE9.txt";
  FileListBox list;
  list.AppendEntry(path);
  EXPECT_EQ(list.EntryAt(0), path);
}

TEST(FileList, EntriesAreShownDecoded) {
  const std::string path = "/tmp/\xE6\x97\xA5\xE6\x9C\xAC.txt";
  FileListBox list;
  list.AppendEntry(path);
  // The six bytes before the extension are shown as two characters.
  EXPECT_EQ(list.item(0)->text(), QString::fromUtf8("/tmp/日本.txt"));
}

TEST(FileList, RefusesBeyondItsCapacityKeepingTheEntriesBefore) {
  FileListBox list;
  list.SetCapacity(2);
  try {
    list.ReplaceEntries({"/a", "/b", "/c"});
    FAIL() << "the third entry was taken";
  } catch (const EOutOfResources& e) {
    EXPECT_EQ(messages::FixedMessageOf(e), "行を挿入できません");
  }
  // The replacement is not undone on failure: the old entries are gone and those added before the
  // refused one stay.
  EXPECT_EQ(EntriesOf(list), (Paths{"/a", "/b"}));
}

// These settings carry behaviour tested elsewhere: extended selection lets several rows be deleted
// at once, no sorting keeps the order of the drop, and no edit triggers keep a double click from
// opening an editor.
TEST(FileList, Settings) {
  FileListBox list;
  EXPECT_EQ(list.selectionMode(), QAbstractItemView::ExtendedSelection);
  EXPECT_FALSE(list.isSortingEnabled());
  EXPECT_EQ(list.horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
  EXPECT_EQ(list.editTriggers(), QAbstractItemView::NoEditTriggers);
  EXPECT_EQ(list.textElideMode(), Qt::ElideNone);
}

TEST(FileList, NeverSortsEntries) {
  FileListBox list;
  list.ReplaceEntries({"/z", "/a", "/m"});
  EXPECT_EQ(EntriesOf(list), (Paths{"/z", "/a", "/m"}));
}

TEST(FileList, DeleteKeyAndDoubleClickDoNothing) {
  FileListBox list;
  list.ReplaceEntries(kFive);
  list.resize(200, 200);
  list.show();
  // Gives the Delete key a current row to act on, if it acted at all.
  list.setCurrentRow(1);
  QTest::keyClick(&list, Qt::Key_Delete);
  // The rectangle is in viewport coordinates, so the double click goes to the viewport and not to
  // the list. The list is sized and shown first so that the row has a real place.
  const QRect row = list.visualItemRect(list.item(2));
  QTest::mouseDClick(list.viewport(), Qt::LeftButton, Qt::NoModifier, row.center());
  EXPECT_EQ(EntriesOf(list), kFive);
  // An opened editor would be a line edit on the viewport.
  EXPECT_TRUE(list.viewport()->findChildren<QLineEdit*>().isEmpty());
}

TEST(FileList, DropOnTheListThroughTheForwarderFillsIt) {
  QWidget window;
  auto* list = new FileListBox(&window);
  auto* forwarder = new FileDropForwarder(&window, [list](const Paths& p) { list->ReplaceEntries(p); });
  forwarder->InstallOn(&window);
  list->ReplaceEntries({"/old"});
  const auto data = UriList("file:///tmp/x\r\nhttps://example.com/\r\nfile:///tmp/y\r\n");
  DragAndDrop(list->viewport(), *data);
  // The old entry is gone and the web link between the two files leaves no gap.
  EXPECT_EQ(EntriesOf(*list), (Paths{"/tmp/x", "/tmp/y"}));
}


// --- The window: drops on its controls reach ListBox1 ---


class WindowDropTest : public ::testing::Test {
 protected:
  void SetUp() override {
    form_ = std::make_unique<TForm1>(locale_);
    // Construction alone does not run FormCreate, so it is called by hand, before the window is
    // shown.
    form_->FormCreate();
    form_->show();
  }

  TForm1& Form() { return *form_; }

  // Declared before the form so that it is built first and destroyed last, since the form is
  // constructed with it.
  PosixLocale locale_;
  std::unique_ptr<TForm1> form_;
};

// Where on a control of the window (found by its object name) a drop lands.
enum class Part { Whole, Viewport, Client };

struct WindowTarget {
  const char* control;
  Part part = Part::Whole;
};

// Gives null when no control has the name or the control lacks the part asked for, so a wrong row
// fails the caller's assertion. A viewport needs a QAbstractScrollArea; a client widget needs the
// narrower QScrollArea.
QWidget* TargetIn(TForm1& form, const WindowTarget& target) {
  QWidget* control = ControlNamed(form, target.control);
  if (control == nullptr || target.part == Part::Whole) return control;
  auto* area = qobject_cast<QAbstractScrollArea*>(control);
  if (area == nullptr) return nullptr;
  if (target.part == Part::Viewport) return area->viewport();
  auto* window = qobject_cast<QScrollArea*>(control);
  return window != nullptr ? window->widget() : nullptr;
}

// The row's test name: the control's name and the part, "Memo1Viewport".
std::string TargetName(const ::testing::TestParamInfo<WindowTarget>& info) {
  // Indexed by the value of Part, so the order here has to follow the enum: Whole 0, Viewport 1,
  // Client 2.
  const char* const parts[] = {"", "Viewport", "Client"};
  return std::string(info.param.control) + parts[static_cast<int>(info.param.part)];
}

void PrintTo(const WindowTarget& target, std::ostream* out) {
  *out << TargetName(::testing::TestParamInfo<WindowTarget>(target, 0));
}

// WindowDropTest is already a testing::Test, so the parameter comes from WithParamInterface;
// TestWithParam would bring in a second Test base.
class DropOnWindowControl : public WindowDropTest, public ::testing::WithParamInterface<WindowTarget> {};

TEST_P(DropOnWindowControl, FillsTheListAndNoControlTakesIt) {
  // Any box would be a fault here (a drop on Button1 must not start a run).
  MessageBoxWatch watch;
  // An earlier entry shows that the drop replaces the list and does not add to it.
  Form().ListBox1->ReplaceEntries({"/old/entry"});
  const Paths paths = {"/tmp/okikae/c.txt", "/tmp/okikae/a b.txt", "/tmp/okikae/\xE6\x97\xA5.txt"};
  const auto data = FileUrls(paths);

  QWidget* target = TargetIn(Form(), GetParam());
  ASSERT_NE(target, nullptr);
  EXPECT_TRUE(DragAndDrop(target, *data));

  EXPECT_EQ(EntriesOf(*Form().ListBox1), paths);
  for (TextBoxView* memo : {Form().Memo1, Form().Memo2, Form().Memo3, Form().Memo4}) {
    // An untouched memo holds one line break, which its box stores as CR LF and the view gives as
    // LF. A path inserted by the memo itself would show in both.
    EXPECT_EQ(memo->Box().WholeText(), "\r\n") << memo->objectName().toStdString();
    EXPECT_EQ(memo->toPlainText(), "\n") << memo->objectName().toStdString();
  }
  EXPECT_TRUE(watch.Boxes().empty());
}

INSTANTIATE_TEST_SUITE_P(
    EveryControl, DropOnWindowControl,
    ::testing::Values(WindowTarget{"Form1"}, WindowTarget{"Form1", Part::Viewport},
                      WindowTarget{"Form1", Part::Client}, WindowTarget{"Memo1"},
                      WindowTarget{"Memo1", Part::Viewport}, WindowTarget{"Memo2", Part::Viewport},
                      WindowTarget{"Memo3", Part::Viewport}, WindowTarget{"Memo4", Part::Viewport},
                      WindowTarget{"ListBox1"}, WindowTarget{"ListBox1", Part::Viewport},
                      WindowTarget{"Button1"}, WindowTarget{"Button2"}, WindowTarget{"Button3"},
                      WindowTarget{"Button4"}, WindowTarget{"Button5"}, WindowTarget{"CheckBox1"},
                      WindowTarget{"Label6"}),
    TargetName);

TEST_F(WindowDropTest, ThreeFilesThenOneLeavesOnlyTheLast) {
  MessageBoxWatch watch;
  // The first drop lands on a memo and the second on the list, yet both go to ListBox1, where the
  // second replaces the first.
  DragAndDrop(Form().Memo2->viewport(), *FileUrls({"/a", "/b", "/c"}));
  DragAndDrop(Form().ListBox1->viewport(), *FileUrls({"/d"}));
  EXPECT_EQ(EntriesOf(*Form().ListBox1), Paths{"/d"});
}

TEST_F(WindowDropTest, RefusedEntryIsReportedAndTheEntriesBeforeStay) {
  MessageBoxWatch watch;
  Form().ListBox1->SetCapacity(2);
  DragAndDrop(Form().ListBox1->viewport(), *FileUrls({"/a", "/b", "/c"}));
  EXPECT_EQ(EntriesOf(*Form().ListBox1), (Paths{"/a", "/b"}));
  ASSERT_EQ(watch.Boxes().size(), 1u);
  // The failure does not escape from the event delivery but ends in a box, whose text has a full
  // stop that the exception's own message lacks.
  EXPECT_EQ(watch.Boxes()[0].text, QString::fromUtf8("行を挿入できません."));
}

TEST_F(WindowDropTest, DeleteSelectedButtonKeepsTheOthers) {
  MessageBoxWatch watch;
  Form().ListBox1->ReplaceEntries(kFive);
  Form().ListBox1->item(1)->setSelected(true);
  Form().ListBox1->item(3)->setSelected(true);
  Form().Button3->click();
  EXPECT_EQ(EntriesOf(*Form().ListBox1), (Paths{"p0", "p2", "p4"}));
}

TEST_F(WindowDropTest, ClearListButtonEmptiesIt) {
  MessageBoxWatch watch;
  Form().ListBox1->ReplaceEntries(kFive);
  // Sets a caret in the middle and selects nothing, so the button has to clear the list without
  // help from a selection.
  Form().ListBox1->setCurrentRow(2, QItemSelectionModel::NoUpdate);
  Form().Button2->click();
  EXPECT_EQ(Form().ListBox1->Count(), 0u);
}

}  // namespace
}  // namespace okikae::gui
