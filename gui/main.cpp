// okikae: the window. The text model is set up from the locale before
// anything else, then the application object, the window, FormCreate once
// after the layout, and the message loop until the window is closed.
#include <memory>

#include "engine/locale_posix.h"
#include "engine/text_model.h"
#include "gui/Unit1.h"
#include "gui/application.h"

int main(int argc, char** argv) {
  okikae::PosixLocale locale;
  okikae::InitTextModel(locale);

  okikae::gui::Application application(argc, argv);
  auto Form1 = std::make_unique<TForm1>(locale);
  okikae::gui::RunReportingFailures([&] { Form1->FormCreate(); });
  Form1->show();
  return application.exec();
}
