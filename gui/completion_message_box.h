#pragma once
// The run's completion box, as the batch run sees it: the run's text shown
// in the completion box under the current application title.
#include <functional>
#include <string_view>

#include "run/batch_run.h"

namespace okikae::gui {

// `before_show` runs first: the window brings its views up to date, so that
// the user sees them as the run left them.
class CompletionMessageBox : public CompletionBox {
 public:
  explicit CompletionMessageBox(std::function<void()> before_show = {})
      : before_show_(std::move(before_show)) {}
  void Show(std::string_view text) override;

 private:
  std::function<void()> before_show_;
};

}  // namespace okikae::gui
