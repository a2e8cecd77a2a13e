// Hundreds of runs each wait for the disk several times: as root they run on
// a tmpfs of their own (a private mount namespace, which the runs inherit),
// where waiting for the disk costs nothing. Elsewhere they use the disk.
#include <gtest/gtest.h>

#include <cstddef>
#include <optional>

#include "testsupport/locale_environment.h"
#include "testsupport/privileges.h"
#include "testsupport/small_file_system.h"

namespace {

class ScratchOnTmpfs : public ::testing::Environment {
 public:
  void SetUp() override {
    if (!okikae::test_support::RunningAsRoot()) return;
    disk_.emplace(std::size_t{256} << 20);
    scratch_.emplace("TMPDIR", disk_->Path().c_str());
  }
  void TearDown() override {
    scratch_.reset();
    disk_.reset();
  }

 private:
  std::optional<okikae::test_support::SmallFileSystem> disk_;
  std::optional<okikae::test_support::ScopedVariable> scratch_;
};

const auto* const kScratchOnTmpfs = ::testing::AddGlobalTestEnvironment(new ScratchOnTmpfs);

}  // namespace
