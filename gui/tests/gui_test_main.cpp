// The window's tests: offscreen, under the program's own application object,
// with the text model set up from the locale as the program's start does.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string_view>

#include "text/locale_posix.h"
#include "text/process_text_model.h"
#include "gui/application.h"
#include "testsupport/temp_folder.h"

int main(int argc, char** argv) {
  // A screen as large as a common desktop's, unless a test names its own:
  // the offscreen platform's own 800 x 800 is smaller than the window, which
  // then opens shrunk to fit it.
  const char* platform = std::getenv("QT_QPA_PLATFORM");
  if (!platform || std::string_view(platform) == "offscreen")
    ::setenv("QT_QPA_PLATFORM", "offscreen:configfile=" OKIKAE_TEST_SCREENS "/full_hd.json", 1);
  // Qt wants a private runtime folder (mode 0700, as a fresh one is); as
  // root there is none.
  okikae::test_support::TempDir runtime;
  if (!std::getenv("XDG_RUNTIME_DIR")) ::setenv("XDG_RUNTIME_DIR", runtime.Path().c_str(), 1);
  okikae::PosixLocale locale;
  okikae::InitTextModel(locale);
  okikae::gui::Application application(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
