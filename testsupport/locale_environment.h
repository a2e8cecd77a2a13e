#pragma once
// Environment variables and the C library's locale set for one test, and
// what was there put back when the test ends, so tests stay independent of
// order.
#include <clocale>
#include <cstdlib>
#include <optional>
#include <string>

namespace okikae::test_support {

// One environment variable set, or unset for nullptr.
class ScopedVariable {
 public:
  ScopedVariable(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value)
      ::setenv(name, value, 1);
    else
      ::unsetenv(name);
  }
  ~ScopedVariable() {
    if (old_)
      ::setenv(name_, old_->c_str(), 1);
    else
      ::unsetenv(name_);
  }
  ScopedVariable(const ScopedVariable&) = delete;
  ScopedVariable& operator=(const ScopedVariable&) = delete;

 private:
  const char* name_;
  std::optional<std::string> old_;
};

// The three variables the locale is read from (LC_ALL, then LC_CTYPE, then
// LANG); nullptr unsets one.
class ScopedLocaleEnvironment {
 public:
  ScopedLocaleEnvironment(const char* lc_all, const char* lc_ctype, const char* lang)
      : lc_all_("LC_ALL", lc_all), lc_ctype_("LC_CTYPE", lc_ctype), lang_("LANG", lang) {}

 private:
  ScopedVariable lc_all_;
  ScopedVariable lc_ctype_;
  ScopedVariable lang_;
};

// The C library's locale (all categories) for one test; nullptr leaves it as
// it is, to be put back whatever the test sets.
class ScopedLibraryLocale {
 public:
  explicit ScopedLibraryLocale(const char* locale = nullptr) {
    const char* current = std::setlocale(LC_ALL, nullptr);
    saved_ = current != nullptr ? current : "C";
    if (locale != nullptr) set_ = std::setlocale(LC_ALL, locale) != nullptr;
  }
  ~ScopedLibraryLocale() { std::setlocale(LC_ALL, saved_.c_str()); }
  ScopedLibraryLocale(const ScopedLibraryLocale&) = delete;
  ScopedLibraryLocale& operator=(const ScopedLibraryLocale&) = delete;

  // Whether the locale asked for exists on this machine.
  bool Set() const { return set_; }
  const std::string& Saved() const { return saved_; }

 private:
  std::string saved_;
  bool set_ = false;
};

}  // namespace okikae::test_support
