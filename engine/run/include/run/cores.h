#pragma once
// How many threads a run can keep busy at once: the cores this process may
// run on (its affinity mask), fewer where its control group's CPU quota
// (cgroup v2 cpu.max, of its own group or of any group above it) buys less
// time than that per period. At least 1.
#include <cstddef>
#include <optional>
#include <string_view>

namespace okikae {

std::size_t CoresToRunOn();

// The workers a run or an undo starts unless asked for a number: one for
// each core the process may run on, but no more than keep the ordered
// thread busy putting files in place (the figures are in cores.cpp).
std::size_t WorkersByDefault();

// The cores a cpu.max line ("QUOTA PERIOD", or "max PERIOD") buys, rounded
// up; none when it sets no quota or cannot be read.
std::optional<std::size_t> CoresOfQuota(std::string_view cpu_max);

}  // namespace okikae
