// The window's client size on a screen's available area: the designed size
// where it fits; where a direction does not fit, the other grows by the
// scroll bar as far as the area allows.
#include "gui/window_fit.h"

#include <gtest/gtest.h>

#include "testsupport/named_rows.h"

namespace okikae::gui {
namespace {

using test_support::PrintTo;

constexpr QSize kDesigned(858, 659);
constexpr QSize kControls(850, 657);
constexpr int kBar = 16;

struct FitCase {
  const char* name;
  QSize room;
  QSize client;
};

class FittedClientSizeTest : public ::testing::TestWithParam<FitCase> {};

TEST_P(FittedClientSizeTest, TakesWhatTheControlsNeedWhereTheRoomAllows) {
  EXPECT_EQ(FittedClientSize(kDesigned, kControls, kBar, GetParam().room), GetParam().client);
}

INSTANTIATE_TEST_SUITE_P(
    Rooms, FittedClientSizeTest,
    ::testing::Values(
        FitCase{"RoomForAll", QSize(1912, 1053), kDesigned},
        FitCase{"JustTheDesignedSize", kDesigned, kDesigned},
        // Scale 2 on 1920 x 1080: too low, wide enough for a bar beside the controls.
        FitCase{"TooLowWideEnough", QSize(952, 513), QSize(866, 513)},
        FitCase{"TooLowBarely", QSize(860, 513), QSize(860, 513)},
        FitCase{"TooNarrowHighEnough", QSize(700, 1000), QSize(700, 673)},
        FitCase{"TooSmallBothWays", QSize(675, 357), QSize(675, 357)},
        // The horizontal bar makes the client too tall, which brings the
        // vertical bar too: both directions take the whole room.
        FitCase{"BarBringsTheOther", QSize(700, 665), QSize(700, 665)}),
    test_support::RowName());

TEST(FittedClientSizeTest, ControlsWiderThanDesignedOpenWhole) {
  EXPECT_EQ(FittedClientSize(kDesigned, QSize(900, 600), kBar, QSize(1000, 1000)), QSize(900, 659));
}

}  // namespace
}  // namespace okikae::gui
