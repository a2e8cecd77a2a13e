/*
 * Turns exceptions that leave an event or a handler into an error box. Both catching functions
 * copy the message and paths out of the exception, leave the catch block and only then call
 * ReportFailure. Title and charset come from the running Application when there is one, otherwise
 * from the process itself.
 */
#include "gui/application.h"

#include <exception>

#include "gui/error_box_text.h"
#include "failures/failures.h"
#include "text/process_text_model.h"
#include "gui/app_title.h"
#include "gui/code_page.h"
#include "gui/message_boxes.h"
#include "gui/qt_translation.h"
#include "gui/shown_text.h"
#include "messages/failure_text.h"

namespace okikae::gui {

namespace {

std::string ProgramPath(int argc, char** argv) {
  return ProgramFilePath(argc > 0 && argv[0] ? argv[0] : "");
}

// The paths a failure's message names, in the order it names them.
std::vector<std::string> PathsNamedBy(const std::exception& failure) {
  const auto* own = dynamic_cast<const Exception*>(&failure);
  // An exception of another type casts to null and names no paths.
  if (own == nullptr || own->Path().empty()) return {};
  if (own->Kind() == FailureKind::BackupOverlap) return {own->Path(), own->Other()};
  return {own->Path()};
}

}  // namespace

Application::Application(int& argc, char** argv)
    : QApplication(argc, argv),
      title_(ApplicationTitleFromPath(ProcessTextModel(), ProgramPath(argc, argv))),
      qt_translation_(std::make_unique<QtTranslation>(QLocale::system())) {}

// The header only forward-declares QtTranslation, so the unique_ptr's deletion must be compiled
// here, where the type is complete.
Application::~Application() = default;

bool Application::notify(QObject* receiver, QEvent* event) {
  std::string message;
  std::vector<std::string> paths;
  try {
    return QApplication::notify(receiver, event);
  } catch (const std::exception& failure) {
    message = messages::FixedMessageOf(failure);
    paths = PathsNamedBy(failure);
  }
  // The box's event loop dispatches through notify again, so calls nest here while the box is
  // open.
  ReportFailure(message, paths);
  return false;
}

std::string CharsetOfActiveCodePage() {
  // Locale() is null until UseLocale is called; the process's locale answers until then.
  if (auto* app = dynamic_cast<Application*>(QCoreApplication::instance()); app && app->Locale())
    return ActiveCharset(*app->Locale());
  PosixLocale locale;
  return ActiveCharset(locale);
}

QString CurrentApplicationTitle() {
  const CodePageText code_page(CharsetOfActiveCodePage());
  if (auto* app = dynamic_cast<Application*>(QCoreApplication::instance()))
    return WithControlsEscaped(code_page.Decode(app->Title()));
  return WithControlsEscaped(
      code_page.Decode(ApplicationTitleFromPath(ProcessTextModel(), ProgramFilePath(""))));
}

void ReportFailure(std::string_view message, const std::vector<std::string>& paths) {
  const CodePageText code_page(CharsetOfActiveCodePage());
  // The full stop rule compares bytes, so it is applied before the message is decoded.
  ShowErrorBox(CurrentApplicationTitle(),
               DisplayTextOfFailure(ErrorBoxText(ProcessTextModel(), message), paths, code_page));
}

void RunReportingFailures(const std::function<void()>& handler,
                          const std::function<void()>& before_report) {
  std::string message;
  std::vector<std::string> paths;
  // A failure's message may be empty, so a flag records that one was caught.
  bool failed = false;
  try {
    handler();
  } catch (const std::exception& failure) {
    message = messages::FixedMessageOf(failure);
    paths = PathsNamedBy(failure);
    failed = true;
  }
  // The box runs its own event loop: show it once the failure is released.
  if (!failed) return;
  if (before_report) before_report();
  ReportFailure(message, paths);
}

}  // namespace okikae::gui
