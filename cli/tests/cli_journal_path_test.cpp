// A run's journal records each file by its full path, so that an undo from
// any folder finds it; a file whose full path cannot be had (its folder's
// path is longer than PATH_MAX) is not rewritten by a run that keeps a
// journal, and is by one that keeps none.
#include <fcntl.h>
#include <limits.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cli/tests/run_cli.h"
#include "files/io_loops.h"
#include "files/unique_fd.h"
#include "testsupport/named_rows.h"
#include "testsupport/state_home.h"
#include "testsupport/temp_folder.h"

namespace okikae::cli {
namespace {

using test_support::PrintTo;
using test_support::TempDir;

constexpr const char* kOld = "foo\n";
constexpr const char* kNew = "bar\r\n";

// A chain of folders under `top` whose full path is longer than PATH_MAX,
// made and removed through handles (no path that long can be opened), with
// one file, f.txt, in the deepest.
class DeepFolder {
 public:
  explicit DeepFolder(const TempDir& top) {
    levels_.emplace_back(::open(top.Path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    for (std::size_t length = top.Path().size(); length <= PATH_MAX; length += kName.size() + 1) {
      const int parent = levels_.back().Get();
      if (::mkdirat(parent, kName.c_str(), 0700) != 0) break;
      levels_.emplace_back(::openat(parent, kName.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    }
    const UniqueFd file(::openat(Fd(), "f.txt", O_WRONLY | O_CREAT | O_CLOEXEC, 0644));
    made_ = file.Valid() && WriteFully(file.Get(), kOld, 4);
  }
  DeepFolder(const DeepFolder&) = delete;
  DeepFolder& operator=(const DeepFolder&) = delete;
  ~DeepFolder() {
    for (const std::string& name : test_support::NamesIn("/proc/self/fd/" + std::to_string(Fd()))) {
      (void)::unlinkat(Fd(), name.c_str(), 0);
    }
    while (levels_.size() > 1) {
      levels_.pop_back();
      (void)::unlinkat(levels_.back().Get(), kName.c_str(), AT_REMOVEDIR);
    }
  }

  bool Made() const { return made_; }
  int Fd() const { return levels_.back().Get(); }
  std::string File() const {
    const UniqueFd file(::openat(Fd(), "f.txt", O_RDONLY | O_CLOEXEC));
    std::string bytes;
    if (file.Valid()) (void)ReadToEnd(file.Get(), bytes);
    return bytes;
  }

 private:
  inline static const std::string kName = std::string(200, 'd');
  std::vector<UniqueFd> levels_;
  bool made_ = false;
};

// The test process in `folder` while this lives: the child it starts begins
// there, in a folder no path could name.
class WorkingFolder {
 public:
  explicit WorkingFolder(int folder) : before_(::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
    EXPECT_EQ(::fchdir(folder), 0);
  }
  WorkingFolder(const WorkingFolder&) = delete;
  WorkingFolder& operator=(const WorkingFolder&) = delete;
  ~WorkingFolder() { (void)::fchdir(before_.Get()); }

 private:
  UniqueFd before_;
};

struct DeepCase {
  const char* name;
  std::vector<std::string> options;
  int exit_code;
  const char* says;  // on standard error; empty: nothing
  const char* content;
};

const DeepCase kDeepCases[] = {
    {"KeepingAJournal", {}, 1, "the run's journal cannot record its full path", kOld},
    {"KeepingNoJournal", {"--no-undo"}, 0, "", kNew},
};

class FolderDeeperThanPathMax : public ::testing::TestWithParam<DeepCase> {};

TEST_P(FolderDeeperThanPathMax, FileIsRewrittenOnlyWithoutAJournal) {
  const DeepCase& c = GetParam();
  const TempDir top;
  const test_support::StateHome state;
  const DeepFolder deep(top);
  ASSERT_TRUE(deep.Made());
  std::vector<std::string> args = c.options;
  args.insert(args.end(), {"-s", "foo", "-r", "bar", "f.txt"});
  Outcome outcome;
  {
    const WorkingFolder there(deep.Fd());
    outcome = RunCli({args, "", "C", "."});
  }
  EXPECT_EQ(outcome.exit_code, c.exit_code) << outcome.err;
  if (c.says[0] != '\0') {
    EXPECT_NE(outcome.err.find("file 'f.txt' was not rewritten: " + std::string(c.says)),
              std::string::npos)
        << outcome.err;
  } else {
    EXPECT_EQ(outcome.err, "");
  }
  EXPECT_EQ(deep.File(), c.content);
}

INSTANTIATE_TEST_SUITE_P(Runs, FolderDeeperThanPathMax, ::testing::ValuesIn(kDeepCases),
                         test_support::RowName());

}  // namespace
}  // namespace okikae::cli
