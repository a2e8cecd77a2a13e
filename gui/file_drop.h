#pragma once
// File drops from a file manager: the local paths a drag carries, and an
// event filter that hands every file drag that reaches a child control to
// the window, so that no child takes a file drop for itself.
#include <QObject>

#include <functional>
#include <string>
#include <vector>

class QMimeData;
class QUrl;
class QWidget;

namespace okikae::gui {

// The local file paths of a drag, in the order the file manager gives them,
// as the file system's bytes; items that are not local files are passed over.
std::vector<std::string> LocalPathsOfDrop(const QMimeData& data);

// Whether a drag carries at least one local file: only such drags are taken
// from the controls; a drag of web links alone is left to them.
bool CarriesLocalFiles(const QMimeData& data);

// The file system's bytes of a local file URL, taken from its percent
// encoding so that names that are not valid UTF-8 come through unchanged.
std::string LocalPathBytes(const QUrl& url);

// Installed on the window and each of its children (and their viewports):
// accepts drags that carry local files and reports the drop's paths to
// `on_drop`. Other drags (text, web links alone) are left to the controls.
class FileDropForwarder : public QObject {
 public:
  using DropHandler = std::function<void(const std::vector<std::string>&)>;
  FileDropForwarder(QObject* parent, DropHandler on_drop);

  // Installs this filter on `window` and every widget below it at the time
  // of the call, and makes the window a drop target.
  void InstallOn(QWidget* window);

 protected:
  // Eats drag-enter, drag-move and drop events that carry local files; a drop
  // calls `on_drop` with the paths before it returns.
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  DropHandler on_drop_;
};

}  // namespace okikae::gui
