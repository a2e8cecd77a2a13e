/*
 * Builds the window, runs its start-up steps through RunReportingFailures, shows it and hands
 * ownership to the caller.
 */
#include "gui/window_start.h"

#include "gui/application.h"

namespace okikae::gui {

std::unique_ptr<TForm1> OpenWindow(PosixLocale& locale, const std::vector<std::string>& paths) {
  auto form = std::make_unique<TForm1>(locale);
  // Borrowed by the lambdas; form stays the owner.
  TForm1* window = form.get();
  RunReportingFailures([window] { window->FormCreate(); });
  if (!paths.empty()) RunReportingFailures([window, &paths] { window->ReceiveDropFiles(paths); });
  form->show();
  return form;
}

}  // namespace okikae::gui
