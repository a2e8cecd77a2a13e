/*
 * Runs the optional callback, then decodes the run's text in the active code page and shows it in
 * the box.
 */
#include "gui/completion_message_box.h"

#include "gui/application.h"
#include "gui/code_page.h"
#include "gui/message_boxes.h"

namespace okikae::gui {

void CompletionMessageBox::Show(std::string_view text) {
  if (before_show_) before_show_();
  const CodePageText code_page(CharsetOfActiveCodePage());
  ShowCompletionBox(CurrentApplicationTitle(), DisplayTextOfMessage(text, code_page));
}

}  // namespace okikae::gui
