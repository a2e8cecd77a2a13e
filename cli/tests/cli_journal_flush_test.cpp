// The flushes of a run's journal: a file's record reaches the disk before
// the file changes only where the file's own file system keeps it over a
// restart. A file on a tmpfs, which no power loss can leave rewritten, costs
// the journal no flush of its own, though the state folder is on a disk:
// the flushes of such a run do not grow with its files.
#include <sys/stat.h>

#include <cerrno>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cli/tests/run_cli.h"
#include "cli/tests/test_texts.h"
#include "testsupport/ext4_file_system.h"
#include "testsupport/named_rows.h"
#include "testsupport/privileges.h"
#include "testsupport/small_file_system.h"
#include "testsupport/temp_folder.h"

#ifndef OKIKAE_FAULT_SHIM
#error "OKIKAE_FAULT_SHIM must name the built fault shim"
#endif

namespace okikae::cli {
namespace {

// The journal's flushes (fdatasync of its file) in a run over `count` new
// files in `folder`, its state folder in `state_home`.
std::size_t JournalFlushes(const std::string& folder, const std::string& state_home, int count) {
  const test_support::TempDir log;
  std::vector<std::string> args{"-s", "foo", "-r", "b"};
  for (int i = 0; i < count; ++i) {
    std::string name = "f";
    name.append(std::to_string(count)).append("-").append(std::to_string(i)).append(".txt");
    test_support::WriteFile(folder + "/" + name, "foo\n");
    args.push_back(name);
  }
  const Outcome run = RunCli(Invocation{
      args, "", "C", folder,
      WithFaultShim({{"XDG_STATE_HOME", state_home},
                     {"OKIKAE_SHIM_ONLY", "fdatasync"},
                     {"OKIKAE_SHIM_LOG", log / "calls"}})});
  EXPECT_EQ(run.exit_code, 0) << run.err;
  std::size_t flushes = 0;
  for (const std::string& line : Lines(log.Read("calls"))) flushes += line == "journal fdatasync";
  return flushes;
}

struct FlushCase {
  const char* name;
  bool files_in_memory;  // on a tmpfs; else on the state folder's disk
};

class JournalFlushesOf : public ::testing::TestWithParam<FlushCase> {};

TEST_P(JournalFlushesOf, ARunGrowOnlyWhereItsFilesAreOnADisk) {
  OKIKAE_REQUIRE_ROOT();
  const test_support::Ext4FileSystem disk(std::size_t{64} << 20);
  if (!disk.Mounted()) GTEST_SKIP() << "no ext4: " << disk.WhyNot();
  const std::string state_home = disk / "state";
  ASSERT_EQ(::mkdir(state_home.c_str(), 0700), 0);
  std::optional<test_support::SmallFileSystem> memory;
  std::string folder = disk / "files";
  if (GetParam().files_in_memory) {
    memory.emplace(std::size_t{16} << 20);
    folder = memory->Path();
  } else {
    ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
  }
  const std::size_t few = JournalFlushes(folder, state_home, 4);
  // Each flush serves the records of at most the files made ready ahead.
  const std::size_t many = JournalFlushes(folder, state_home, 160);
  if (GetParam().files_in_memory) {
    EXPECT_EQ(many, few);
  } else {
    EXPECT_GT(many, few);
  }
}

INSTANTIATE_TEST_SUITE_P(Files, JournalFlushesOf,
                         ::testing::Values(FlushCase{"InMemory", true}, FlushCase{"OnADisk", false}),
                         test_support::RowName());

// A file on a disk takes its new content only once its record is on the
// disk, however far ahead the flushes of the records go: where the first
// flush of the files' records fails, the journal takes no more, and the run
// rewrites none of the files, each said not rewritten.
TEST(JournalFlushFails, NoFileOnADiskIsRewrittenBeforeItsRecordIsOnTheDisk) {
  OKIKAE_REQUIRE_ROOT();
  const test_support::Ext4FileSystem disk(std::size_t{64} << 20);
  if (!disk.Mounted()) GTEST_SKIP() << "no ext4: " << disk.WhyNot();
  const std::string state_home = disk / "state";
  const std::string folder = disk / "files";
  ASSERT_EQ(::mkdir(state_home.c_str(), 0700), 0);
  ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
  std::vector<std::string> args{"-s", "foo", "-r", "b"};
  std::vector<std::string> names;
  for (int i = 0; i < 40; ++i) {
    names.push_back("f" + std::to_string(i) + ".txt");
    test_support::WriteFile(folder + "/" + names.back(), "foo\n");
  }
  args.insert(args.end(), names.begin(), names.end());
  const Outcome run = RunCli(Invocation{
      args, "", "C", folder,
      WithFaultShim({{"XDG_STATE_HOME", state_home},
                     {"OKIKAE_SHIM_ONLY", "fdatasync"},
                     {"OKIKAE_SHIM_THREAD", "journal"},
                     {"OKIKAE_SHIM_AFTER", "file\t"},
                     {"OKIKAE_SHIM_AT", "1"},
                     {"OKIKAE_SHIM_ERRNO", std::to_string(EIO)}})});
  EXPECT_NE(run.exit_code, 0);
  EXPECT_TRUE(Holds(run.err, "was not rewritten: the run's journal")) << run.err;
  for (const std::string& name : names) {
    EXPECT_EQ(test_support::ReadFile(folder + "/" + name), "foo\n") << name;
  }
}

}  // namespace
}  // namespace okikae::cli
