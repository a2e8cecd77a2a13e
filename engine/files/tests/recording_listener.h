#pragma once
// A view that counts what a box tells it, and notes whether redraw was off
// whenever the text changed. It listens to the box from its making to its
// end.
#include "files/text_box.h"

namespace okikae::test_support {

class RecordingListener : public TextBoxListener {
 public:
  explicit RecordingListener(TextBox& box) : box_(box) { box_.SetListener(this); }
  ~RecordingListener() override { box_.SetListener(nullptr); }
  RecordingListener(const RecordingListener&) = delete;
  RecordingListener& operator=(const RecordingListener&) = delete;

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
  TextBox& box_;
};

}  // namespace okikae::test_support
