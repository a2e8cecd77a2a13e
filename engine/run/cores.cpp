#include "run/cores.h"

#include <sched.h>

#include <algorithm>
#include <charconv>
#include <fstream>
#include <string>

namespace okikae {

namespace {

constexpr const char* kCgroupRoot = "/sys/fs/cgroup";

std::size_t CoresInAffinity() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof set, &set) != 0) return 1;
  return static_cast<std::size_t>(std::max(CPU_COUNT(&set), 1));
}

// The process's own group, from the cgroup v2 line "0::/PATH"; empty when
// it is in none (cgroup v1 only, or no /proc).
std::string OwnGroup() {
  std::ifstream in("/proc/self/cgroup");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("0::", 0) == 0) return line.substr(3);
  }
  return {};
}

std::optional<std::size_t> QuotaOfGroup(const std::string& group) {
  std::ifstream in(kCgroupRoot + group + "/cpu.max");
  std::string line;
  if (!std::getline(in, line)) return std::nullopt;
  return CoresOfQuota(line);
}

// The smallest quota on the way from the process's group to the root.
std::optional<std::size_t> CoresOfQuotas() {
  std::string group = OwnGroup();
  if (group.empty() || group.front() != '/') return std::nullopt;
  std::optional<std::size_t> least;
  while (group.size() > 1) {
    if (const std::optional<std::size_t> cores = QuotaOfGroup(group))
      least = least ? std::min(*least, *cores) : *cores;
    group.erase(group.rfind('/'));
    if (group.empty()) break;
  }
  return least;
}

}  // namespace

std::optional<std::size_t> CoresOfQuota(std::string_view cpu_max) {
  const std::size_t space = cpu_max.find(' ');
  if (space == std::string_view::npos) return std::nullopt;
  const std::string_view quota_text = cpu_max.substr(0, space);
  std::string_view period_text = cpu_max.substr(space + 1);
  while (!period_text.empty() && (period_text.back() == '\n' || period_text.back() == ' '))
    period_text.remove_suffix(1);
  std::size_t quota = 0;
  std::size_t period = 0;
  const auto read = [](std::string_view text, std::size_t& value) {
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size();
  };
  if (!read(quota_text, quota) || !read(period_text, period) || period == 0) return std::nullopt;
  return std::max<std::size_t>((quota + period - 1) / period, 1);
}

std::size_t CoresToRunOn() {
  const std::size_t cores = CoresInAffinity();
  const std::optional<std::size_t> quota = CoresOfQuotas();
  return quota ? std::min(cores, *quota) : cores;
}

// Measured on a tmpfs, on 15 cores, 10,000 files of 8 KiB: 0.36 s with one
// worker, 0.23 s with 4, 0.31 s with 15 (the workers past what the ordered
// thread takes only wait for the lock and one another); four files of
// 64 MiB: 0.26 s, 0.10 s and 0.08 s.
constexpr std::size_t kMostWorkersByDefault = 4;

std::size_t WorkersByDefault() { return std::min(CoresToRunOn(), kMostWorkersByDefault); }

}  // namespace okikae
