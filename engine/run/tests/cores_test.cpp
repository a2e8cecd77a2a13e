// How many workers a run starts by default: the cores it may run on, fewer
// where its control group's quota buys less time.
#include "run/cores.h"

#include <sched.h>

#include <optional>
#include <string>

#include <gtest/gtest.h>

namespace okikae {
namespace {

struct QuotaCase {
  const char* name;
  const char* cpu_max;
  std::optional<std::size_t> cores;
};

class CpuQuota : public ::testing::TestWithParam<QuotaCase> {};

TEST_P(CpuQuota, BuysTheCoresItsTimeFills) {
  EXPECT_EQ(CoresOfQuota(GetParam().cpu_max), GetParam().cores);
}

INSTANTIATE_TEST_SUITE_P(
    Lines, CpuQuota,
    ::testing::Values(QuotaCase{"NoQuota", "max 100000\n", std::nullopt},
                      QuotaCase{"TwoCores", "200000 100000\n", 2},
                      QuotaCase{"PartOfACoreIsOne", "50000 100000", 1},
                      QuotaCase{"OneAndAHalfRoundsUp", "150000 100000\n", 2},
                      QuotaCase{"NoPeriod", "200000", std::nullopt},
                      QuotaCase{"ZeroPeriod", "200000 0", std::nullopt},
                      QuotaCase{"Garbage", "fast 100000", std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

// Never more than the affinity allows, never none.
TEST(CoresToRunOn, AreWithinTheAffinity) {
  cpu_set_t set;
  CPU_ZERO(&set);
  ASSERT_EQ(::sched_getaffinity(0, sizeof set, &set), 0);
  const std::size_t cores = CoresToRunOn();
  EXPECT_GE(cores, 1u);
  EXPECT_LE(cores, static_cast<std::size_t>(CPU_COUNT(&set)));
}

}  // namespace
}  // namespace okikae
