#pragma once
// The locale variables for one test: the three the text model reads (LC_ALL,
// then LC_CTYPE, then LANG) are set or unset, and what was there is put back
// when the test ends.
#include <cstdlib>
#include <optional>
#include <string>

namespace okikae::test_support {

class ScopedLocaleEnvironment {
 public:
  // nullptr unsets a variable.
  ScopedLocaleEnvironment(const char* lc_all, const char* lc_ctype, const char* lang) {
    Set(0, lc_all);
    Set(1, lc_ctype);
    Set(2, lang);
  }
  ~ScopedLocaleEnvironment() {
    for (int i = 0; i < 3; ++i) {
      if (saved_[i])
        ::setenv(kNames[i], saved_[i]->c_str(), 1);
      else
        ::unsetenv(kNames[i]);
    }
  }
  ScopedLocaleEnvironment(const ScopedLocaleEnvironment&) = delete;
  ScopedLocaleEnvironment& operator=(const ScopedLocaleEnvironment&) = delete;

 private:
  static constexpr const char* kNames[3] = {"LC_ALL", "LC_CTYPE", "LANG"};

  void Set(int slot, const char* value) {
    if (const char* old = std::getenv(kNames[slot])) saved_[slot] = old;
    if (value)
      ::setenv(kNames[slot], value, 1);
    else
      ::unsetenv(kNames[slot]);
  }
  std::optional<std::string> saved_[3];
};

}  // namespace okikae::test_support
