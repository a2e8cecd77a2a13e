#include "gui/boxes_run_observer.h"

#include "failures/failures.h"

namespace okikae::gui {

namespace {

// A box takes a text only when it differs, and must take it whole.
void Show(TextBox& box, const Text& text) {
  if (box.WholeText() != text && !box.SetText(text)) throw ETextTooLargeError();
}

}  // namespace

// Redraw of the before box is off while its text is replaced, and on again,
// with a repaint, also when it refuses the text. The pattern boxes are
// selected whole, as the run reads them.
void BoxesRunObserver::FileLoaded(const std::string& /*path*/, const Text& text) {
  {
    const RedrawOff redraw_off(boxes_.before_box);
    Show(boxes_.before_box, text);
  }
  boxes_.search_box.SelectAll();
  boxes_.replacement_box.SelectAll();
}

void BoxesRunObserver::TextReplaced(const Text& result) {
  Show(boxes_.after_box, result);
}

void BoxesRunObserver::FileSaved(const std::string& /*path*/) {
  boxes_.before_box.Clear();
  boxes_.after_box.Clear();
}

void BoxesRunObserver::RunFinished() {
  boxes_.show_completion("Finished!");
}

}  // namespace okikae::gui
