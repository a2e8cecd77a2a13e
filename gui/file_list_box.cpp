// Placeholder: the list's behaviour is being written.
#include "gui/file_list_box.h"

#include "engine/failures.h"

namespace okikae::gui {

FileListBox::FileListBox(QWidget* parent) : QListWidget(parent), capacity_(1u << 30) {}
std::size_t FileListBox::Count() const { return static_cast<std::size_t>(count()); }
std::string FileListBox::EntryAt(std::size_t index) const {
  return item(static_cast<int>(index))->data(Qt::UserRole).toByteArray().toStdString();
}
void FileListBox::ReplaceEntries(const std::vector<std::string>& paths) {
  clear();
  for (const auto& p : paths) AppendEntry(p);
}
void FileListBox::AppendEntry(const std::string& path) {
  if (Count() >= capacity_) throw EOutOfResources();
  auto* entry = new QListWidgetItem(QString::fromStdString(path), this);
  entry->setData(Qt::UserRole, QByteArray::fromStdString(path));
}
void FileListBox::DeleteSelectedEntries() {}
void FileListBox::DeleteAllEntries() {}

}  // namespace okikae::gui
