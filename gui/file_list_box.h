#pragma once
// The file list: entries are paths' bytes exactly as the file system has
// them, each shown as its whole path (decoded for display only, control
// characters escaped as in every message of the window). The batch
// run reads it through ListedPaths and never changes it.
#include <QListWidget>

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "run/run_request.h"
#include "gui/code_page.h"

namespace okikae::gui {

class FileListBox : public QListWidget {
 public:
  // As many entries as a list row index can count.
  static constexpr std::size_t kDefaultCapacity = 0x7fffffff;

  // Extended multi-selection, never sorted, no editing, no horizontal
  // scrolling: a path wider than the list is cut off at its right edge.
  explicit FileListBox(QWidget* parent = nullptr);

  std::size_t Count() const;
  // Entry i: a path's bytes exactly as the file system has them.
  std::string EntryAt(std::size_t index) const;

  // Empties the list, then appends each path in order. A refused entry
  // throws EOutOfResources; the entries appended before it stay.
  void ReplaceEntries(const std::vector<std::string>& paths);
  // Appends one entry at the end; throws EOutOfResources when refused.
  void AppendEntry(const std::string& path);
  // Deletes the selected entries, walking from the last to the first.
  void DeleteSelectedEntries();
  // Deletes the caret's entry as many times as there are entries, so the
  // list ends empty wherever the caret stands.
  void DeleteAllEntries();
  // The caret's row: the current row, or 0 when no row was ever made
  // current; -1 for an empty list.
  int CaretRow() const;

  // Names are shown decoded with `code_page` (the text model's, as the
  // boxes show text), which must outlive the list; without one, as Qt
  // decodes file names (UTF-8). Entries keep their bytes either way.
  void ShowNamesIn(const CodePageText* code_page);
  // Shows every entry's name decoded afresh (after the code page changed).
  void ShowNamesAgain();

  // How many entries the list takes before it refuses one.
  std::size_t Capacity() const { return capacity_; }
  void SetCapacity(std::size_t capacity) { capacity_ = capacity; }

 private:
  // The selected rows, from the last to the first.
  std::vector<int> SelectedRowsDownwards() const;

  QString NameShown(const QByteArray& path) const;

  std::size_t capacity_;
  const CodePageText* code_page_ = nullptr;
};

// The list's entries in order, for a run's request.
class ListedPaths : public PathSequence {
 public:
  explicit ListedPaths(const FileListBox& list) : list_(list) {}
  std::optional<std::string> Next() override;

 private:
  const FileListBox& list_;
  std::size_t next_ = 0;
};

}  // namespace okikae::gui
