#include "testsupport/generated_locales.h"

#include <cstdlib>

namespace okikae::test_support {

namespace {

void Generate(const std::string& folder, const char* source, const char* charmap,
              const char* name) {
  // Shift_JIS is no superset of ASCII (0x5C is the yen sign): localedef
  // warns of it and still writes the locale.
  const std::string command = std::string("localedef --no-warnings=ascii -c -i ") + source +
                              " -f " + charmap + " " + folder + "/" + name + " >/dev/null 2>&1";
  (void)std::system(command.c_str());
}

}  // namespace

GeneratedLocales::GeneratedLocales() {
  Generate(Folder(), "ja_JP", "UTF-8", "ja_JP.UTF-8");
  Generate(Folder(), "ja_JP", "SHIFT_JIS", "ja_JP.SJIS");
}

const GeneratedLocales& JapaneseLocales() {
  static const GeneratedLocales locales;
  return locales;
}

}  // namespace okikae::test_support
