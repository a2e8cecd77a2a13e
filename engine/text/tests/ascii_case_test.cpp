// ASCII case folding agrees with the C locale's, byte for byte.
#include "text/ascii_case.h"

#include <gtest/gtest.h>

#include <cctype>
#include <clocale>
#include <string>

#include "testsupport/locale_environment.h"

namespace okikae {
namespace {

TEST(AsciiCase, FoldsAsTheCLocaleDoesForEveryByte) {
  const test_support::ScopedLibraryLocale c_locale("C");
  for (int b = 0; b < 256; ++b) {
    const char c = static_cast<char>(b);
    EXPECT_EQ(static_cast<unsigned char>(AsciiLower(c)), std::tolower(b)) << b;
    EXPECT_EQ(static_cast<unsigned char>(AsciiUpper(c)), std::toupper(b)) << b;
  }
}

}  // namespace
}  // namespace okikae
