#pragma once
// A multi-line box on the window that shows one engine TextBox. The engine
// box holds the bytes; the widget shows them decoded with the text model's
// code page. In an editable view, what the user types or pastes becomes the
// box's bytes (CR LF line breaks, JIS forms folded, NUL dropped). A typed
// character the code page cannot hold stays on the screen as typed, marked,
// while the box holds "?" for it: the window refuses to run with such a box,
// so no text the user did not type is ever searched for or written.
// A read-only view never changes the bytes it shows.
#include <QElapsedTimer>
#include <QPlainTextEdit>
#include <QTimer>

#include <cstddef>
#include <utility>
#include <vector>

#include "files/text_box.h"
#include "gui/code_page.h"

namespace okikae::gui {

class TextBoxView : public QPlainTextEdit, public TextBoxListener {
 public:
  enum class Kind { Editable, ReadOnly };

  // The box starts holding one line break. `code_page` must outlive the view.
  TextBoxView(Kind kind, const CodePageText& code_page, QWidget* parent);
  ~TextBoxView() override;

  TextBox& Box() noexcept { return box_; }
  const TextBox& Box() const noexcept { return box_; }

  // Shows the box's text and selection now, decoded afresh (also after the
  // code page changed).
  void ShowBoxNow();
  // True when the widget shows the box's current text.
  bool ShowsBoxText() const noexcept { return !stale_; }

  // The first character typed into the box (pasted, dropped, committed by
  // an input method) that the code page cannot hold, as typed; empty when
  // the box holds every character it shows as typed.
  const QString& CharacterNotHeld() const noexcept { return not_held_; }

  // A read-only view shows at most this many bytes of a text, so that a
  // huge file costs no more than its first screens.
  static constexpr std::size_t kShownBytes = 256 * 1024;

  // TextBoxListener
  void TextChanged() override;
  void SelectionChanged() override;
  void RepaintRequested() override;

 private:
  void SetUpWidget();
  void HideSelectionWithoutFocus();
  void TakeTypedText();
  void ShowTypedAsHeld(const QString& typed);
  void MarkNotHeld(const std::vector<std::pair<int, int>>& ranges);
  void ShowLater();
  QString ShownText() const;
  void ApplySelection();
  int CharacterOffsetOf(std::size_t byte_offset) const;

  const Kind kind_;
  const CodePageText& code_page_;
  TextBox box_{Text("\r\n")};
  QString not_held_;
  bool stale_ = false;
  bool showing_ = false;
  QTimer show_timer_;
  QElapsedTimer last_repaint_;
};

}  // namespace okikae::gui
