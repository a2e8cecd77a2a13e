// Placeholder: drops are being written.
#include "gui/file_drop.h"

namespace okikae::gui {

std::vector<std::string> LocalPathsOfDrop(const QMimeData&) { return {}; }
FileDropForwarder::FileDropForwarder(QObject* parent, DropHandler on_drop)
    : QObject(parent), on_drop_(std::move(on_drop)) {}
void FileDropForwarder::InstallOn(QWidget*) {}
bool FileDropForwarder::eventFilter(QObject*, QEvent*) { return false; }

}  // namespace okikae::gui
