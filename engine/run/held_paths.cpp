#include "run/held_paths.h"

namespace okikae {

HeldPaths::HeldPaths(PathSequence& paths) {
  while (std::optional<std::string> path = paths.Next()) {
    bytes_ += *path;
    ends_.push_back(bytes_.size());
  }
  // What the doubling left spare would stay for the whole run.
  bytes_.shrink_to_fit();
  ends_.shrink_to_fit();
}

std::string_view HeldPaths::Entry(std::size_t number) const {
  const std::size_t begin = number == 0 ? 0 : ends_[number - 1];
  return std::string_view(bytes_).substr(begin, ends_[number] - begin);
}

std::optional<std::string> HeldPathsInOrder::Next() {
  if (next_ == held_.Count()) return std::nullopt;
  return std::string(held_.Entry(next_++));
}

}  // namespace okikae
