#include "gui/file_drop.h"

#include <QByteArray>
#include <QDropEvent>
#include <QEvent>
#include <QMimeData>
#include <QUrl>
#include <QWidget>

namespace okikae::gui {

std::string LocalPathBytes(const QUrl& url) {
  // toLocalFile() would go through QString, which cannot hold bytes that
  // are not UTF-8; the percent encoding holds them exactly.
  QByteArray bytes = QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1());
  // A file URL naming a host is a network path, as toLocalFile() gives it.
  if (const QString host = url.host(); !host.isEmpty()) bytes.prepend("//" + host.toUtf8());
  return bytes.toStdString();
}

bool CarriesLocalFiles(const QMimeData& data) {
  if (!data.hasUrls()) return false;
  for (const QUrl& url : data.urls()) {
    if (url.isLocalFile()) return true;
  }
  return false;
}

std::vector<std::string> LocalPathsOfDrop(const QMimeData& data) {
  std::vector<std::string> paths;
  for (const QUrl& url : data.urls()) {
    if (url.isLocalFile()) paths.push_back(LocalPathBytes(url));
  }
  return paths;
}

FileDropForwarder::FileDropForwarder(QObject* parent, DropHandler on_drop)
    : QObject(parent), on_drop_(std::move(on_drop)) {}

void FileDropForwarder::InstallOn(QWidget* window) {
  // Qt hands a drag to the nearest widget that accepts drops; with the
  // window accepting, a drag over any control reaches at least the window.
  window->setAcceptDrops(true);
  window->installEventFilter(this);
  // Viewports of scroll areas are children too, so this reaches the text
  // boxes' viewports, which take drops of their own by default.
  for (QWidget* child : window->findChildren<QWidget*>()) child->installEventFilter(this);
}

namespace {

// Asks for a copy when the file manager allows one: a move would let it
// delete the files once the drop is done.
void AcceptAsCopy(QDropEvent& event) {
  if (event.possibleActions() & Qt::CopyAction) {
    event.setDropAction(Qt::CopyAction);
    event.accept();
  } else {
    event.acceptProposedAction();
  }
}

}  // namespace

bool FileDropForwarder::eventFilter(QObject* watched, QEvent* event) {
  switch (event->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::Drop: {
      auto& drag = static_cast<QDropEvent&>(*event);
      if (drag.mimeData() == nullptr || !CarriesLocalFiles(*drag.mimeData())) break;
      AcceptAsCopy(drag);
      if (event->type() == QEvent::Drop) on_drop_(LocalPathsOfDrop(*drag.mimeData()));
      return true;
    }
    default:
      break;
  }
  return QObject::eventFilter(watched, event);
}

}  // namespace okikae::gui
