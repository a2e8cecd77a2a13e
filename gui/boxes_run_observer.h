#pragma once
// The window's four boxes as a run's observer: the before box shows each
// file as loaded, the after box its result, both are emptied once the file
// is saved, and the completion box tells that the run finished. A text a box
// cannot hold whole refuses the file, before anything of it is written.
#include <functional>
#include <string>
#include <string_view>

#include "run/run_observer.h"
#include "gui/text_box.h"

namespace okikae::gui {

struct RunBoxes {
  TextBox& search_box;       // Memo1
  TextBox& replacement_box;  // Memo2
  TextBox& before_box;       // Memo3
  TextBox& after_box;        // Memo4
  // Shows the completion box with a text, and returns once it is closed.
  std::function<void(std::string_view)> show_completion;
};

class BoxesRunObserver : public RunObserver {
 public:
  explicit BoxesRunObserver(RunBoxes boxes) : boxes_(boxes) {}

  // Throw ETextTooLargeError when the before box, or the after box, refuses.
  void FileLoaded(const std::string& path, const Text& text) override;
  void TextReplaced(const Text& result) override;
  void FileSaved(const std::string& path) override;
  void RunFinished() override;

 private:
  RunBoxes boxes_;
};

}  // namespace okikae::gui
