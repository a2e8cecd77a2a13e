#pragma once
// The run's completion box: a text shown in a message box under the current
// application title.
#include <functional>
#include <string_view>


namespace okikae::gui {

// `before_show` runs first: the window brings its views up to date, so that
// the user sees them as the run left them.
class CompletionMessageBox {
 public:
  explicit CompletionMessageBox(std::function<void()> before_show = {})
      : before_show_(std::move(before_show)) {}
  void Show(std::string_view text);

 private:
  std::function<void()> before_show_;
};

}  // namespace okikae::gui
