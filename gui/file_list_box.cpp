#include "gui/file_list_box.h"

#include <QByteArray>
#include <QFile>
#include <QItemSelectionModel>

#include <algorithm>
#include <functional>

#include "failures/failures.h"
#include "gui/shown_text.h"

namespace okikae::gui {

FileListBox::FileListBox(QWidget* parent) : QListWidget(parent), capacity_(kDefaultCapacity) {
  setSelectionMode(QAbstractItemView::ExtendedSelection);
  setSortingEnabled(false);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setDragDropMode(QAbstractItemView::NoDragDrop);
  // A long path is cut at the right edge, never elided in the middle: the
  // start of a path is what tells entries apart.
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setTextElideMode(Qt::ElideNone);
  setWordWrap(false);
  // Every row is one line of text; this keeps long lists quick to fill.
  setUniformItemSizes(true);
}

std::size_t FileListBox::Count() const { return static_cast<std::size_t>(count()); }

std::string FileListBox::EntryAt(std::size_t index) const {
  return item(static_cast<int>(index))->data(Qt::UserRole).toByteArray().toStdString();
}

void FileListBox::ReplaceEntries(const std::vector<std::string>& paths) {
  clear();
  for (const auto& path : paths) AppendEntry(path);
}

void FileListBox::AppendEntry(const std::string& path) {
  if (Count() >= capacity_) throw EOutOfResources();
  const QByteArray bytes(path.data(), static_cast<qsizetype>(path.size()));
  auto* entry = new QListWidgetItem(NameShown(bytes));
  // The bytes, not the shown text, are the entry: decoding is lossy for
  // names that are not valid in the locale's encoding.
  entry->setData(Qt::UserRole, bytes);
  addItem(entry);
}

void FileListBox::ShowNamesIn(const CodePageText* code_page) {
  code_page_ = code_page;
  ShowNamesAgain();
}

void FileListBox::ShowNamesAgain() {
  for (int row = 0; row < count(); ++row) item(row)->setText(NameShown(item(row)->data(Qt::UserRole).toByteArray()));
}

QString FileListBox::NameShown(const QByteArray& path) const {
  if (!code_page_) return WithControlsEscaped(QFile::decodeName(path));
  return ShownFileName(std::string_view(path.constData(), static_cast<std::size_t>(path.size())), *code_page_);
}

void FileListBox::DeleteSelectedEntries() {
  // No entry that stays is selected, so the selection can go first: the
  // view then need not mend a selection of many pieces after every row it
  // loses, which made thinning out a long list take seconds.
  const std::vector<int> rows = SelectedRowsDownwards();
  clearSelection();
  // Downwards, so the rows still to be deleted keep their indices; each run
  // of neighbouring rows goes at once.
  for (std::size_t i = 0; i < rows.size();) {
    std::size_t j = i + 1;
    while (j < rows.size() && rows[j] == rows[j - 1] - 1) ++j;
    const int first = rows[j - 1];
    model()->removeRows(first, rows[i] - first + 1);
    i = j;
  }
}

std::vector<int> FileListBox::SelectedRowsDownwards() const {
  // From the selection's ranges: asking each row whether it is selected
  // searches all ranges every time.
  std::vector<int> rows;
  for (const QItemSelectionRange& range : selectionModel()->selection()) {
    for (int row = range.top(); row <= range.bottom(); ++row) rows.push_back(row);
  }
  std::sort(rows.begin(), rows.end(), std::greater<>());
  rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
  return rows;
}

void FileListBox::DeleteAllEntries() {
  const int n = count();
  for (int i = 0; i < n; ++i) delete takeItem(CaretRow());
}

int FileListBox::CaretRow() const {
  if (count() == 0) return -1;
  const int row = currentRow();
  return row >= 0 && row < count() ? row : 0;
}

std::optional<std::string> ListedPaths::Next() {
  if (next_ == list_.Count()) return std::nullopt;
  return list_.EntryAt(next_++);
}

}  // namespace okikae::gui
