#pragma once
// A whole list of paths held at once, for a run that needs all of it before
// its first rewrite (the backups): the paths' bytes one after another in one
// buffer and where each ends, a few bytes a path beside the path itself
// (a path may hold any byte, so no byte could separate them), then given
// again in order for the replacement pass.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "files/backup_overlap.h"
#include "run/run_request.h"

namespace okikae {

class HeldPaths : public ListedEntries {
 public:
  // Reads every path of `paths`.
  explicit HeldPaths(PathSequence& paths);

  std::size_t Count() const override { return ends_.size(); }
  std::string_view Entry(std::size_t number) const override;

 private:
  std::string bytes_;
  std::vector<std::size_t> ends_;
};

// The held paths given again, in order, their count known.
class HeldPathsInOrder : public PathSequence {
 public:
  explicit HeldPathsInOrder(const HeldPaths& held) : held_(held) {}
  std::optional<std::string> Next() override;
  std::optional<std::size_t> Count() const override { return held_.Count(); }

 private:
  const HeldPaths& held_;
  std::size_t next_ = 0;
};

}  // namespace okikae
