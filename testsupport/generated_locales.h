#pragma once
// Japanese locales made for the tests with localedef into a folder of their
// own, so that they need not be installed: ja_JP.UTF-8 and ja_JP.SJIS. A
// program finds them with LOCPATH set to Folder().
#include <string>

#include "testsupport/temp_folder.h"

namespace okikae::test_support {

class GeneratedLocales {
 public:
  GeneratedLocales();
  const std::string& Folder() const { return folder_.Path(); }

 private:
  TempDir folder_;
};

// Made once for the whole test program.
const GeneratedLocales& JapaneseLocales();

}  // namespace okikae::test_support
