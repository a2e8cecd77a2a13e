// okikae: the window. The command line is read first for a chosen code page,
// then the text model is set up before anything else, then the application
// object, the window, FormCreate once after the layout, the files named on
// the command line as if dropped, and the message loop until the window is
// closed.
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "text/locale_posix.h"
#include "text/process_text_model.h"
#include "gui/Unit1.h"
#include "gui/application.h"
#include "gui/window_arguments.h"
#include "gui/window_start.h"
#include "messages/catalogue.h"
#include "messages/usage_error.h"

namespace {

constexpr int kUsage = 2;

std::vector<std::string> ArgumentsAfterProgram(int argc, char** argv) {
  return std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc);
}

int ReportUsageError(const okikae::messages::UsageError& error) {
  std::fputs(("okikae: " + std::string(error.what()) + "\n" + okikae::gui::WindowUsageText()).c_str(),
             stderr);
  return kUsage;
}

}  // namespace

int main(int argc, char** argv) {
  using okikae::gui::WindowArguments;
  okikae::messages::OpenCatalogue();
  // Qt has not yet taken its own options out: only ours count here.
  WindowArguments early;
  try {
    early = okikae::gui::ParseWindowArguments(ArgumentsAfterProgram(argc, argv), true);
  } catch (const okikae::messages::UsageError& error) {
    return ReportUsageError(error);
  }
  if (early.action == WindowArguments::Action::Help) {
    std::fputs(okikae::gui::WindowHelpText().c_str(), stdout);
    return 0;
  }
  if (early.action == WindowArguments::Action::Version) {
    std::fputs(okikae::gui::WindowVersionText().c_str(), stdout);
    return 0;
  }

  okikae::PosixLocale locale(early.code_page);
  okikae::InitTextModel(locale);

  okikae::gui::Application application(argc, argv);
  application.UseLocale(locale);
  WindowArguments arguments;
  try {
    arguments = okikae::gui::ParseWindowArguments(ArgumentsAfterProgram(argc, argv), false);
  } catch (const okikae::messages::UsageError& error) {
    return ReportUsageError(error);
  }
  const std::unique_ptr<TForm1> Form1 = okikae::gui::OpenWindow(locale, arguments.paths);
  return application.exec();
}
