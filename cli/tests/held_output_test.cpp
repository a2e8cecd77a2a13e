// What a real run's diff waits in: everything held comes out once, in
// order, however much of it went past memory into the temporary file, and
// nothing of what is dropped.
#include "cli/held_output.h"

#include <gtest/gtest.h>

#include <string>

#include "testsupport/named_rows.h"

namespace okikae::cli {
namespace {

struct HeldCase {
  const char* name;
  std::size_t in_memory;  // the bound
  int pieces;             // of 7 bytes each
};

using test_support::PrintTo;

class HeldOutputRows : public ::testing::TestWithParam<HeldCase> {};

TEST_P(HeldOutputRows, ReleasesWhatItHeldInOrderOnce) {
  const HeldCase& c = GetParam();
  std::string printed;
  HeldOutput held([&printed](std::string_view text) { printed += text; }, c.in_memory);
  std::string expected;
  for (int i = 0; i < c.pieces; ++i) {
    const std::string piece = "piece" + std::to_string(i % 10) + "\n";
    held.Hold(piece);
    expected += piece;
  }
  EXPECT_EQ(printed, "") << "printed before it was released";
  held.Release();
  EXPECT_EQ(printed, expected);
  held.Release();
  EXPECT_EQ(printed, expected) << "printed twice";
}

const HeldCase kHeldCases[] = {
    {"InMemory", 1024, 10},
    {"PastTheBoundOnce", 16, 3},
    {"PastTheBoundManyTimes", 16, 1000},
    {"NothingHeld", 16, 0},
};
INSTANTIATE_TEST_SUITE_P(Rows, HeldOutputRows, ::testing::ValuesIn(kHeldCases),
                         test_support::RowName());

TEST(HeldOutput, DropsWhatItHeldAndHoldsOnAfresh) {
  std::string printed;
  HeldOutput held([&printed](std::string_view text) { printed += text; }, 8);
  held.Hold("dropped text, past the bound\n");
  held.Drop();
  held.Hold("kept\n");
  held.Release();
  EXPECT_EQ(printed, "kept\n");
}

}  // namespace
}  // namespace okikae::cli
