// Every test program that runs okikae-cli keeps the program's state and
// settings out of the real home: each real run keeps a journal in the state
// folder, and a user's settings would change what a test sees. A test that
// wants a state folder of its own (test_support::StateHome) sets it on top.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <memory>

#include "testsupport/locale_environment.h"
#include "testsupport/temp_folder.h"

namespace {

class PrivateHomes : public ::testing::Environment {
 public:
  void SetUp() override {
    state_ = std::make_unique<okikae::test_support::TempDir>();
    config_ = std::make_unique<okikae::test_support::TempDir>();
    // A child dropped to another user makes its own state folder in it.
    ::chmod(state_->Path().c_str(), 01777);
    state_variable_ = std::make_unique<okikae::test_support::ScopedVariable>(
        "XDG_STATE_HOME", state_->Path().c_str());
    config_variable_ = std::make_unique<okikae::test_support::ScopedVariable>(
        "XDG_CONFIG_HOME", config_->Path().c_str());
  }
  void TearDown() override {
    state_variable_.reset();
    config_variable_.reset();
    state_.reset();
    config_.reset();
  }

 private:
  std::unique_ptr<okikae::test_support::TempDir> state_;
  std::unique_ptr<okikae::test_support::TempDir> config_;
  std::unique_ptr<okikae::test_support::ScopedVariable> state_variable_;
  std::unique_ptr<okikae::test_support::ScopedVariable> config_variable_;
};

const auto* const kRegistered = ::testing::AddGlobalTestEnvironment(new PrivateHomes);

}  // namespace
