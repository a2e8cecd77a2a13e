#pragma once
// Table rows of the tests carry a name; a failing row prints as that name
// rather than as a dump of its bytes. Declared in the unnamed namespace of
// each test file (where the row types live) so that gtest finds it there.
#include <ostream>

namespace okikae {
namespace {

template <class Row>
  requires requires(const Row& row) { row.name; }
void PrintTo(const Row& row, std::ostream* out) {
  *out << row.name;
}

}  // namespace
}  // namespace okikae
