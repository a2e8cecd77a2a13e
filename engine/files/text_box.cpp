#include "files/text_box.h"

#include <algorithm>

namespace okikae {

bool TextBox::SetText(Text text) {
  if (text.size() > capacity_) return false;
  // Swap rather than assign, then free the old text, so that the box never
  // holds two large texts at once.
  text_.swap(text);
  Text().swap(text);
  sel_start_ = 0;
  sel_length_ = 0;
  if (listener_) listener_->TextChanged();
  return true;
}

void TextBox::Clear() {
  Text().swap(text_);
  sel_start_ = 0;
  sel_length_ = 0;
  if (listener_) listener_->TextChanged();
}

void TextBox::SelectAll() { SetSelection(0, text_.size()); }

void TextBox::SetSelection(std::size_t start, std::size_t length) {
  sel_start_ = std::min(start, text_.size());
  sel_length_ = std::min(length, text_.size() - sel_start_);
  if (listener_) listener_->SelectionChanged();
}

Text TextBox::SelectedText() const { return text_.substr(sel_start_, sel_length_); }

void TextBox::SetRedraw(bool on) {
  redraw_ = on;
  if (on && listener_) listener_->RepaintRequested();
}

}  // namespace okikae
