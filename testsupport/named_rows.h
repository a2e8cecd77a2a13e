#pragma once
// Table rows of the tests carry a name. A failing row prints as that name
// rather than as a dump of its bytes, and the test is named after it, so
// test names stay the same from one build to the next.
//
//   using test_support::PrintTo;   // in the namespace of the row type
//   INSTANTIATE_TEST_SUITE_P(Rows, Suite, ValuesIn(kRows), test_support::RowName());
#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace okikae::test_support {

template <class Row>
concept NamedRow = requires(const Row& row) { std::string(row.name); };

// Found for a row type through a using-declaration in the row's namespace.
template <NamedRow Row>
void PrintTo(const Row& row, std::ostream* out) {
  *out << row.name;
}

// The name generator of INSTANTIATE_TEST_SUITE_P for rows with a name.
struct RowName {
  template <NamedRow Row>
  std::string operator()(const ::testing::TestParamInfo<Row>& info) const {
    return std::string(info.param.name);
  }
};

}  // namespace okikae::test_support
