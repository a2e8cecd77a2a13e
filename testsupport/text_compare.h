#pragma once
// Comparing texts of megabytes without printing them whole on a failure.
#include <gtest/gtest.h>

#include <algorithm>
#include <string_view>

namespace okikae::test_support {

// Success, or where the texts first differ and how long each is.
inline ::testing::AssertionResult SameText(std::string_view actual, std::string_view expected) {
  if (actual == expected) return ::testing::AssertionSuccess();
  const auto [a, e] = std::mismatch(actual.begin(), actual.end(), expected.begin(), expected.end());
  return ::testing::AssertionFailure()
         << "texts differ at offset " << (a - actual.begin()) << " (lengths " << actual.size()
         << " and " << expected.size() << ")";
}

}  // namespace okikae::test_support
