// A listed link is followed by the kernel, so its rules for links hold: with
// fs.protected_symlinks on, root does not follow a link another user planted
// in a sticky world-writable folder, and okikae-cli (the dry run too)
// refuses it as `cat` would. The rule is switched on for the test and put
// back after it; this program runs alone, since the switch is the
// machine's.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cli/tests/run_cli.h"
#include "testsupport/privileges.h"
#include "testsupport/temp_folder.h"

namespace okikae::cli {
namespace {

namespace fs = std::filesystem;
using test_support::ReadFile;
using test_support::TempDir;

constexpr const char* kRule = "/proc/sys/fs/protected_symlinks";

// The rule set to `value` while this lives; empty when it cannot be set.
class LinkRule {
 public:
  explicit LinkRule(const std::string& value) {
    std::ifstream in(kRule);
    std::string old;
    if (!(in >> old) || !Write(value)) return;
    previous_ = old;
  }
  ~LinkRule() {
    if (previous_) Write(*previous_);
  }
  bool Set() const { return previous_.has_value(); }

 private:
  static bool Write(const std::string& value) {
    std::ofstream out(kRule);
    return static_cast<bool>(out << value << "\n") && static_cast<bool>(out.flush());
  }
  std::optional<std::string> previous_;
};

struct PlantedLink {
  const char* name;
  bool planted_by_nobody;  // else by root itself
  std::vector<std::string> options;
  bool followed;
};

TEST(ProtectedLinks, AreRefusedAsTheKernelRefusesThem) {
  OKIKAE_REQUIRE_ROOT();
  const LinkRule rule("1");
  if (!rule.Set()) GTEST_SKIP() << "cannot switch " << kRule << " here";
  for (const PlantedLink& row :
       {PlantedLink{"another user's link", true, {}, false},
        PlantedLink{"another user's link, dry run", true, {"-n"}, false},
        PlantedLink{"root's own link", false, {}, true}}) {
    SCOPED_TRACE(row.name);
    const TempDir private_folder;
    const std::string secret = private_folder.Write("secret.txt", "foo\n");
    ::chmod(secret.c_str(), 0600);
    const TempDir shared;
    ::chmod(shared.Path().c_str(), 01777);
    const std::string link = shared / "x";
    if (row.planted_by_nobody) {
      ASSERT_EQ(test_support::RunAsNobody([&] { return ::symlink(secret.c_str(), link.c_str()); }),
                0);
    } else {
      fs::create_symlink(secret, link);
    }
    std::vector<std::string> args = row.options;
    for (const char* a : {"-s", "foo", "-r", "bar", "x"}) args.emplace_back(a);
    const Outcome outcome = RunCli({args, "", "C", shared.Path()});
    if (row.followed) {
      EXPECT_EQ(outcome.exit_code, 0) << outcome.err;
      EXPECT_EQ(ReadFile(secret), "bar\r\n");
      EXPECT_TRUE(fs::is_symlink(link));
    } else {
      EXPECT_EQ(outcome.exit_code, 1);
      EXPECT_EQ(outcome.err, "okikae-cli: cannot open file 'x': Permission denied\n");
      EXPECT_EQ(outcome.out, "");
      EXPECT_EQ(ReadFile(secret), "foo\n");
    }
  }
}

}  // namespace
}  // namespace okikae::cli
