#pragma once
// The application object: holds the application title and catches every
// failure that leaves an event's handling, reporting it in the error box
// so that the window goes on.
#include <QApplication>
#include <QString>

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "text/locale_posix.h"

namespace okikae::gui {

class QtTranslation;

class Application : public QApplication {
 public:
  // Derives the application title from the program file's name and
  // installs Qt's translation for the user's language.
  Application(int& argc, char** argv);
  ~Application() override;

  // The title's bytes, as derived from the program file's name.
  const std::string& Title() const noexcept { return title_; }

  // The locale the program runs under (with its chosen code page, if any):
  // the message boxes decode with its code page. Must outlive the application.
  void UseLocale(PosixLocale& locale) noexcept { locale_ = &locale; }
  PosixLocale* Locale() const noexcept { return locale_; }

  // Dispatches the event; a failure that leaves its handling is shown in the
  // error box, and false is returned for the event.
  bool notify(QObject* receiver, QEvent* event) override;

 private:
  std::string title_;
  std::unique_ptr<QtTranslation> qt_translation_;
  PosixLocale* locale_ = nullptr;
};

// The charset of the window's code page: the running Application's locale's
// (a chosen code page included), else the process's locale's.
std::string CharsetOfActiveCodePage();

// The application title for display: the running Application's, or derived
// afresh from the program file when another application object runs.
QString CurrentApplicationTitle();

// Shows a failure's message (bytes) in the error box, with the full stop
// rule applied, and returns when the user has closed it. The paths the
// message names show as the file list shows them.
void ReportFailure(std::string_view message, const std::vector<std::string>& paths = {});

// Runs one handler; a failure that leaves it is reported in the error box
// here, where the handler was called. Failures must not unwind through the
// widget library's own frames, which are built without exception support.
// `before_report` runs before the box is shown (the window brings its views
// up to date with it).
void RunReportingFailures(const std::function<void()>& handler,
                          const std::function<void()>& before_report = {});

}  // namespace okikae::gui
