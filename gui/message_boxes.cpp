#include "gui/message_boxes.h"

#include <QApplication>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QGridLayout>
#include <QIcon>
#include <QMessageBox>
#include <QPushButton>
#include <QSpacerItem>
#include <QStyle>

#include <algorithm>
#include <optional>

#include "gui/shown_text.h"
#include "gui/window_font.h"

namespace okikae::gui {

namespace {

// The length of the valid UTF-8 sequence at `i`, or 0.
std::size_t Utf8SequenceAt(std::string_view s, std::size_t i) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char b = byte(i);
  std::size_t length = 0;
  unsigned lowest = 0;
  if (b < 0x80) return 1;
  if (b >= 0xC2 && b <= 0xDF) length = 2, lowest = 0x80;
  else if (b >= 0xE0 && b <= 0xEF) length = 3, lowest = 0x800;
  else if (b >= 0xF0 && b <= 0xF4) length = 4, lowest = 0x10000;
  else return 0;
  if (i + length > s.size()) return 0;
  unsigned code = b & (0x3F >> (length - 1));
  for (std::size_t k = 1; k < length; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) return 0;
    code = (code << 6) | (byte(i + k) & 0x3F);
  }
  const bool surrogate = code >= 0xD800 && code <= 0xDFFF;
  return (code < lowest || code > 0x10FFFF || surrogate) ? 0 : length;
}

// Where `path` fills its %s in `message`, searching from `from`. The
// messages set every path between spaces; a path's bytes may also occur
// inside the wording ("ル" is part of "ファイル"), so a place between spaces
// is taken first.
std::optional<std::size_t> PlaceOfPath(std::string_view message, const std::string& path, std::size_t from) {
  if (path.empty()) return std::nullopt;
  if (const std::size_t at = message.find(" " + path + " ", from); at != std::string_view::npos) return at + 1;
  if (const std::size_t at = message.find(path, from); at != std::string_view::npos) return at;
  return std::nullopt;
}

// Plain "OK" with no icon: some platform themes give standard buttons one.
QPushButton* AddPlainOkButton(QMessageBox& box) {
  auto* ok = new QPushButton(QStringLiteral("OK"), &box);
  ok->setIcon(QIcon());
  box.addButton(ok, QMessageBox::AcceptRole);
  box.setDefaultButton(ok);
  box.setEscapeButton(ok);
  return ok;
}

// The window the box belongs to: the active one, else the first shown.
QWidget* OwnerWindow() {
  if (QWidget* active = QApplication::activeWindow()) return active;
  for (QWidget* window : QApplication::topLevelWidgets())
    if (window->isVisible() && !qobject_cast<QMessageBox*>(window)) return window;
  return nullptr;
}

// A window manager's title bar shows the caption beside an icon and three
// buttons (minimise, maximise, close), each about as wide as the bar is
// high, with a margin at either end. A box as narrow as its text and button
// ("Finished!" and OK) leaves no room for the caption.
int WidthForCaption(const QString& title, const QStyle& style) {
  QFont font = QFontDatabase::systemFont(QFontDatabase::TitleFont);
  font.setBold(true);  // as most window managers draw the active caption
  const int bar = std::max(style.pixelMetric(QStyle::PM_TitleBarHeight), QFontMetrics(font).height());
  constexpr int kIconAndButtons = 4;
  constexpr int kMargins = 2;
  return QFontMetrics(font).horizontalAdvance(title) + (kIconAndButtons + kMargins) * bar;
}

// Message boxes size themselves to their layout: a spacer across its
// columns keeps the box from being narrower than `width`.
void KeepAtLeastAsWideAs(QMessageBox& box, int width) {
  auto* grid = qobject_cast<QGridLayout*>(box.layout());
  if (grid == nullptr) return;
  grid->addItem(new QSpacerItem(width, 0, QSizePolicy::Minimum, QSizePolicy::Fixed), grid->rowCount(), 0, 1,
                grid->columnCount());
}

void ShowBox(const QString& title, const QString& text, QMessageBox::Icon icon) {
  // Owned by the window: Qt centres the box on it, and the window manager
  // treats it as the window's dialog, with its title bar. Application-modal
  // all the same, as the box was without an owner.
  QMessageBox box(OwnerWindow());
  box.setWindowModality(Qt::ApplicationModal);
  // A dialog takes the application's font, not its owner's: in the window's
  // face, the box reads as part of the window.
  box.setFont(WindowFont());
  box.setWindowTitle(title);
  box.setText(text);
  box.setTextFormat(Qt::PlainText);
  box.setIcon(icon);
  AddPlainOkButton(box);
  KeepAtLeastAsWideAs(box, WidthForCaption(title, *box.style()));
  box.exec();
}

}  // namespace

QString DisplayTextOfMessage(std::string_view message, const CodePageText& code_page) {
  QString out;
  std::size_t i = 0;
  while (i < message.size()) {
    std::size_t j = i;
    while (j < message.size() && Utf8SequenceAt(message, j) == 0) ++j;
    if (j > i) {
      out += code_page.Decode(message.substr(i, j - i));
      i = j;
      continue;
    }
    while (j < message.size() && Utf8SequenceAt(message, j) != 0) j += Utf8SequenceAt(message, j);
    out += QString::fromUtf8(message.data() + i, static_cast<qsizetype>(j - i));
    i = j;
  }
  return WithControlsEscaped(out);
}

QString DisplayTextOfFailure(std::string_view message, const std::vector<std::string>& paths,
                             const CodePageText& code_page) {
  QString out;
  std::size_t from = 0;
  for (const std::string& path : paths) {
    const std::optional<std::size_t> at = PlaceOfPath(message, path, from);
    if (!at) continue;
    out += DisplayTextOfMessage(message.substr(from, *at - from), code_page);
    out += ShownFileName(path, code_page);
    from = *at + path.size();
  }
  out += DisplayTextOfMessage(message.substr(from), code_page);
  return out;
}

void ShowCompletionBox(const QString& title, const QString& text) {
  ShowBox(title, text, QMessageBox::NoIcon);
}

void ShowErrorBox(const QString& title, const QString& text) {
  ShowBox(title, text, QMessageBox::Critical);
}

}  // namespace okikae::gui
