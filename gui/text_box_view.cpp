#include "gui/text_box_view.h"

#include <QPalette>
#include <QColor>
#include <QTextCursor>
#include <QTextEdit>

#include <algorithm>
#include <vector>

#include "text/process_text_model.h"

namespace okikae::gui {

namespace {

// A screen shows no more than one frame in this time; more repaints during a
// run would only slow it down.
constexpr qint64 kFrameMilliseconds = 16;

// Sets `flag` for the lifetime of the guard.
class FlagGuard {
 public:
  explicit FlagGuard(bool& flag) : flag_(flag) { flag_ = true; }
  ~FlagGuard() { flag_ = false; }
  FlagGuard(const FlagGuard&) = delete;
  FlagGuard& operator=(const FlagGuard&) = delete;

 private:
  bool& flag_;
};

// Where a shortened display of `text` may end: after the last line break
// before `limit`, else at a character boundary.
std::size_t DisplayCut(TextView text, std::size_t limit) {
  const std::size_t line_end = text.rfind('\n', limit - 1);
  if (line_end != TextView::npos) return line_end + 1;
  std::size_t cut = limit;
  for (int back = 0; back < 3 && cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80; ++back) --cut;
  if (cut > 0 && ByteKindAt(ProcessTextModel(), text, cut) == ByteKind::Trail) --cut;
  return cut;
}

bool IsLineBreak(QChar c) {
  return c == u'\n' || c == u'\r' || c == QChar::LineSeparator || c == QChar::ParagraphSeparator;
}

// A CR LF pair is one break, so one position, in the widget.
int PositionsIn(const QString& shown) {
  return static_cast<int>(shown.size() - shown.count(QStringLiteral("\r\n")));
}

}  // namespace

TextBoxView::TextBoxView(Kind kind, const CodePageText& code_page, QWidget* parent)
    : QPlainTextEdit(parent), kind_(kind), code_page_(code_page) {
  SetUpWidget();
  show_timer_.setSingleShot(true);
  show_timer_.setInterval(0);
  connect(&show_timer_, &QTimer::timeout, this, [this] { ShowBoxNow(); });
  if (kind_ == Kind::Editable) connect(this, &QPlainTextEdit::textChanged, this, [this] { TakeTypedText(); });
  box_.SetListener(this);
  ShowBoxNow();
}

TextBoxView::~TextBoxView() {
  box_.SetListener(nullptr);
  disconnect(this, nullptr, this, nullptr);
}

void TextBoxView::SetUpWidget() {
  setReadOnly(kind_ == Kind::ReadOnly);
  setLineWrapMode(QPlainTextEdit::WidgetWidth);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  // Tab moves on to the next control; boxes do not take tab characters.
  setTabChangesFocus(true);
  setUndoRedoEnabled(kind_ == Kind::Editable);
  HideSelectionWithoutFocus();
}

// The text control paints the selection in the inactive colours while the
// box lacks the focus; making those the plain text colours hides it.
void TextBoxView::HideSelectionWithoutFocus() {
  QPalette p = palette();
  p.setBrush(QPalette::Inactive, QPalette::Highlight, p.brush(QPalette::Inactive, QPalette::Base));
  p.setBrush(QPalette::Inactive, QPalette::HighlightedText, p.brush(QPalette::Inactive, QPalette::Text));
  setPalette(p);
}

void TextBoxView::TextChanged() {
  if (showing_) return;
  stale_ = true;
  // Set by the program, not typed: the box holds what it will show.
  if (!not_held_.isEmpty()) {
    not_held_.clear();
    MarkNotHeld({});
  }
  // An editable box shows every change at once: the user may type next.
  // A read-only box waits for its repaint, or for the next pass of the
  // event loop, so that a run is not slowed by views nobody can see.
  if (kind_ == Kind::Editable)
    ShowBoxNow();
  else if (box_.RedrawEnabled())
    ShowLater();
}

void TextBoxView::SelectionChanged() {
  if (showing_ || stale_) return;  // a pending show applies the selection
  ApplySelection();
}

void TextBoxView::RepaintRequested() {
  if (last_repaint_.isValid() && last_repaint_.elapsed() < kFrameMilliseconds) {
    if (stale_) ShowLater();
    return;
  }
  if (stale_) ShowBoxNow();
  viewport()->repaint();
  last_repaint_.start();
}

void TextBoxView::ShowLater() {
  if (!show_timer_.isActive()) show_timer_.start();
}

void TextBoxView::ShowBoxNow() {
  show_timer_.stop();
  FlagGuard guard(showing_);
  setPlainText(ShownText());
  stale_ = false;
  ApplySelection();
}

QString TextBoxView::ShownText() const {
  const Text& text = box_.WholeText();
  if (kind_ == Kind::Editable || text.size() <= kShownBytes) return code_page_.Decode(text);
  const TextView view(text);
  QString shown = code_page_.Decode(view.substr(0, DisplayCut(view, kShownBytes)));
  shown += QStringLiteral("\n\u2026");
  return shown;
}

void TextBoxView::TakeTypedText() {
  if (showing_) return;
  FlagGuard guard(showing_);
  const QString typed = document()->toRawText();
  // A box refuses only a text of 2 GiB or more; the typed text then stays
  // on the screen but not in the box.
  box_.SetText(code_page_.Encode(typed));
  ShowTypedAsHeld(typed);
}

// Each typed character the box holds otherwise (folded, a dropped NUL) is
// replaced on the screen where it stands, as part of the same edit: the
// caret and the undo steps stay as the user made them. A character the code
// page cannot hold is not shown as the "?" the box holds for it: it stays as
// typed, marked, so that the user sees what to change before a run.
void TextBoxView::ShowTypedAsHeld(const QString& typed) {
  struct Change {
    qsizetype at;
    qsizetype length;
    QString held;
  };
  std::vector<Change> changes;
  std::vector<std::pair<int, int>> not_held;  // places on the screen, after the changes
  qsizetype shift = 0;  // how much the changes so far move later characters
  not_held_.clear();
  for (qsizetype i = 0; i < typed.size();) {
    const qsizetype units = (typed[i].isHighSurrogate() && i + 1 < typed.size()) ? 2 : 1;
    const QStringView character = QStringView(typed).mid(i, units);
    if (!IsLineBreak(typed[i])) {
      QString held = code_page_.AsHeld(character);
      if (held == QStringView(u"?") && character != QStringView(u"?")) {
        if (not_held_.isEmpty()) not_held_ = character.toString();
        not_held.emplace_back(static_cast<int>(i + shift), static_cast<int>(units));
      } else if (held != character) {
        shift += held.size() - units;
        if (!changes.empty() && changes.back().at + changes.back().length == i) {
          changes.back().length += units;
          changes.back().held += held;
        } else {
          changes.push_back({i, units, std::move(held)});
        }
      }
    }
    i += units;
  }
  if (!changes.empty()) {
    QTextCursor cursor(document());
    cursor.joinPreviousEditBlock();
    // From the last to the first, so that the earlier places stay valid.
    for (auto change = changes.rbegin(); change != changes.rend(); ++change) {
      cursor.setPosition(static_cast<int>(change->at));
      cursor.setPosition(static_cast<int>(change->at + change->length), QTextCursor::KeepAnchor);
      cursor.insertText(change->held);
    }
    cursor.endEditBlock();
  }
  MarkNotHeld(not_held);
}

// Red behind each character the box cannot hold.
void TextBoxView::MarkNotHeld(const std::vector<std::pair<int, int>>& ranges) {
  QList<QTextEdit::ExtraSelection> marks;
  for (const auto& [at, length] : ranges) {
    QTextEdit::ExtraSelection mark;
    mark.cursor = QTextCursor(document());
    mark.cursor.setPosition(at);
    mark.cursor.setPosition(at + length, QTextCursor::KeepAnchor);
    mark.format.setBackground(QColor(255, 160, 160));
    marks.append(mark);
  }
  setExtraSelections(marks);
}

void TextBoxView::ApplySelection() {
  const std::size_t size = box_.WholeText().size();
  const std::size_t start = box_.SelectionStart();
  const std::size_t length = box_.SelectionLength();
  QTextCursor cursor = textCursor();
  const int end_of_text = document()->characterCount() - 1;
  if (start == 0 && length == size && length > 0) {
    if (cursor.selectionStart() == 0 && cursor.selectionEnd() == end_of_text) return;
    cursor.setPosition(0);
    cursor.setPosition(end_of_text, QTextCursor::KeepAnchor);
  } else {
    cursor.setPosition(std::min(CharacterOffsetOf(start), end_of_text));
    cursor.setPosition(std::min(CharacterOffsetOf(start + length), end_of_text), QTextCursor::KeepAnchor);
  }
  FlagGuard guard(showing_);
  setTextCursor(cursor);
}

int TextBoxView::CharacterOffsetOf(std::size_t byte_offset) const {
  if (byte_offset == 0) return 0;
  const TextView text(box_.WholeText());
  return PositionsIn(code_page_.Decode(text.substr(0, std::min(byte_offset, text.size()))));
}

}  // namespace okikae::gui
