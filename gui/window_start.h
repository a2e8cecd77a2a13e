#pragma once
// The window as the program opens it: created, FormCreate once after the
// layout, the files named on the command line put in its list as a drop
// would, and shown.
#include <memory>
#include <string>
#include <vector>

#include "text/locale_posix.h"
#include "gui/Unit1.h"

namespace okikae::gui {

// `locale` must outlive the window. No paths: the list starts empty.
std::unique_ptr<TForm1> OpenWindow(PosixLocale& locale, const std::vector<std::string>& paths);

}  // namespace okikae::gui
