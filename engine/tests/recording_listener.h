#pragma once
// A view that counts what a box tells it, and notes whether redraw was off
// whenever the text changed.
#include "engine/text_box.h"

namespace okikae::test_support {

class RecordingListener : public TextBoxListener {
 public:
  explicit RecordingListener(const TextBox& box) : box_(box) {}
  void TextChanged() override {
    ++text_changes;
    if (box_.RedrawEnabled()) ++changes_while_drawing;
  }
  void SelectionChanged() override { ++selection_changes; }
  void RepaintRequested() override { ++repaints; }

  int text_changes = 0;
  int changes_while_drawing = 0;
  int selection_changes = 0;
  int repaints = 0;

 private:
  const TextBox& box_;
};

}  // namespace okikae::test_support
