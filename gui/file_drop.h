#pragma once
// File drops from a file manager: the local paths a drag carries, and an
// event filter that hands every file drag that reaches a child control to
// the window, so that no child takes a file drop for itself.
#include <QObject>

#include <functional>
#include <string>
#include <vector>

class QMimeData;
class QWidget;

namespace okikae::gui {

// The local file paths of a drag, in the order the file manager gives them,
// as the file system's bytes; items that are not local files are passed over.
std::vector<std::string> LocalPathsOfDrop(const QMimeData& data);

// Installed on the window and each of its children (and their viewports):
// accepts drags that carry URLs and reports the drop's paths to `on_drop`.
class FileDropForwarder : public QObject {
 public:
  using DropHandler = std::function<void(const std::vector<std::string>&)>;
  FileDropForwarder(QObject* parent, DropHandler on_drop);

  // Installs this filter on `window` and every widget below it.
  void InstallOn(QWidget* window);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  DropHandler on_drop_;
};

}  // namespace okikae::gui
