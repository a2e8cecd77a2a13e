#pragma once
// A text box: holds one Text (bytes) with a selection, as each of the
// window's four boxes does; a view shows it through a listener. A box
// refuses a text beyond its capacity. No Qt here: what a box holds and does
// is tested without a screen.
#include <cstddef>

#include "text/text.h"

namespace okikae::gui {

// What a view of the box is told. Called synchronously from the box.
class TextBoxListener {
 public:
  virtual ~TextBoxListener() = default;
  virtual void TextChanged() = 0;
  virtual void SelectionChanged() = 0;
  // Redraw was switched on again: show the box's text now.
  virtual void RepaintRequested() = 0;
};

class TextBox {
 public:
  TextBox() = default;
  explicit TextBox(Text initial) : text_(std::move(initial)) {}
  TextBox(const TextBox&) = delete;
  TextBox& operator=(const TextBox&) = delete;

  // The whole text, byte for byte; a reference, so no large copy is made.
  const Text& WholeText() const noexcept { return text_; }

  // Sets the text; false, with the box unchanged, when it is longer than the
  // capacity. The selection collapses to the start.
  bool SetText(Text text);
  // Empties the box (clearing never fails).
  void Clear();

  void SelectAll();
  void SetSelection(std::size_t start, std::size_t length);
  std::size_t SelectionStart() const noexcept { return sel_start_; }
  std::size_t SelectionLength() const noexcept { return sel_length_; }
  // The stretch from the selection's start with the selection's length:
  // after SelectAll, the whole text.
  Text SelectedText() const;

  // Redraw off while a text is replaced; on again asks for a repaint.
  void SetRedraw(bool on);
  bool RedrawEnabled() const noexcept { return redraw_; }

  std::size_t Capacity() const noexcept { return capacity_; }
  void SetCapacity(std::size_t capacity) { capacity_ = capacity; }

  // The view that shows this box, or nullptr.
  void SetListener(TextBoxListener* listener) { listener_ = listener; }

 private:
  Text text_;
  std::size_t sel_start_ = 0;
  std::size_t sel_length_ = 0;
  std::size_t capacity_ = kLargestText;
  bool redraw_ = true;
  TextBoxListener* listener_ = nullptr;
};

// Redraw of a box is off while this lives, and on again (with a repaint)
// however its scope is left.
class RedrawOff {
 public:
  explicit RedrawOff(TextBox& box) : box_(box) { box_.SetRedraw(false); }
  ~RedrawOff() { box_.SetRedraw(true); }
  RedrawOff(const RedrawOff&) = delete;
  RedrawOff& operator=(const RedrawOff&) = delete;

 private:
  TextBox& box_;
};

}  // namespace okikae::gui
