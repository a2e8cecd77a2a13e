// A file the search or the replacement text was read from (-S, -R) is never
// rewritten, however the list spells it: it is refused by name, before any
// file is written where the list is known at the start (operands, -b), else
// at its turn in a --files-from list; the pattern files keep their bytes.
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cli/tests/run_cli.h"
#include "testsupport/named_rows.h"
#include "testsupport/state_home.h"
#include "testsupport/temp_folder.h"

namespace okikae::cli {
namespace {

using test_support::PrintTo;

namespace fs = std::filesystem;
using test_support::TempDir;

constexpr const char* kSearch = "foo";
constexpr const char* kReplacement = "bar";
constexpr const char* kOld = "a foo\n";
constexpr const char* kSearchSays = "it is the file the search text was read from";
constexpr const char* kReplacementSays = "it is the file the replacement text was read from";

// search.txt, replacement.txt and a.txt, the files of the manual's example.
struct PatternScene {
  PatternScene() {
    folder.Write("search.txt", kSearch);
    folder.Write("replacement.txt", kReplacement);
    folder.Write("a.txt", kOld);
  }
  TempDir folder;
  test_support::StateHome state;
};

struct PatternFileCase {
  const char* name;
  std::vector<std::string> options;  // after -S and -R
  // The paths to list (as operands, or in the --files-from list).
  std::function<std::vector<std::string>(const TempDir&)> listed;
  const char* refused;  // the path the message names
  const char* says;
  bool files_from = false;
  bool a_rewritten = false;  // a.txt, listed before it, is rewritten
};

const PatternFileCase kPatternFiles[] = {
    {"TheManualsExample", {"--stats"},
     [](const TempDir&) { return std::vector<std::string>{"a.txt", "replacement.txt", "search.txt"}; },
     "replacement.txt", kReplacementSays},
    {"SearchFileListed", {},
     [](const TempDir&) { return std::vector<std::string>{"a.txt", "search.txt"}; }, "search.txt",
     kSearchSays},
    {"SpeltAnotherWay", {},
     [](const TempDir& d) {
       fs::create_directory(d / "sub");
       return std::vector<std::string>{"a.txt", "sub/../search.txt"};
     },
     "sub/../search.txt", kSearchSays},
    {"ThroughALink", {},
     [](const TempDir& d) {
       fs::create_symlink("search.txt", d / "link.txt");
       return std::vector<std::string>{"a.txt", "link.txt"};
     },
     "link.txt", kSearchSays},
    {"AHardLinkOfIt", {},
     [](const TempDir& d) {
       fs::create_hard_link(d / "replacement.txt", d / "other.txt");
       return std::vector<std::string>{"a.txt", "other.txt"};
     },
     "other.txt", kReplacementSays},
    {"WithBackups", {"-b"},
     [](const TempDir&) { return std::vector<std::string>{"a.txt", "search.txt"}; }, "search.txt",
     kSearchSays},
    {"DryRun", {"-n"},
     [](const TempDir&) { return std::vector<std::string>{"a.txt", "search.txt"}; }, "search.txt",
     kSearchSays},
    {"InAListAtItsTurn", {},
     [](const TempDir&) { return std::vector<std::string>{"a.txt", "search.txt"}; }, "search.txt",
     kSearchSays, true, true},
    {"InAListWithBackups", {"-b"},
     [](const TempDir&) { return std::vector<std::string>{"a.txt", "search.txt"}; }, "search.txt",
     kSearchSays, true},
};

class PatternFile : public ::testing::TestWithParam<PatternFileCase> {};

TEST_P(PatternFile, IsRefusedByNameAndKeepsItsBytes) {
  const PatternFileCase& c = GetParam();
  const PatternScene scene;
  std::vector<std::string> args{"-S", "search.txt", "-R", "replacement.txt"};
  args.insert(args.end(), c.options.begin(), c.options.end());
  const std::vector<std::string> listed = c.listed(scene.folder);
  std::string list;
  if (c.files_from) {
    args.insert(args.end(), {"--files-from", "-"});
    for (const std::string& path : listed) list += path + "\n";
  } else {
    args.insert(args.end(), listed.begin(), listed.end());
  }
  const Outcome outcome = RunCli({args, list, "C", scene.folder.Path()});

  EXPECT_EQ(outcome.exit_code, 1);
  EXPECT_NE(outcome.err.find("'" + std::string(c.refused) + "'"), std::string::npos) << outcome.err;
  EXPECT_NE(outcome.err.find(c.says), std::string::npos) << outcome.err;
  EXPECT_EQ(scene.folder.Read("search.txt"), kSearch);
  EXPECT_EQ(scene.folder.Read("replacement.txt"), kReplacement);
  EXPECT_EQ(scene.folder.Read("a.txt"), c.a_rewritten ? "a bar\r\n" : kOld);
  EXPECT_FALSE(test_support::Exists(scene.folder / "a.txt.bak"));
}

INSTANTIATE_TEST_SUITE_P(Listings, PatternFile, ::testing::ValuesIn(kPatternFiles),
                         test_support::RowName());

// A file with the same bytes as a pattern file is no pattern file.
TEST(PatternFileCopy, IsRewritten) {
  const PatternScene scene;
  scene.folder.Write("copy.txt", kSearch);
  const Outcome outcome = RunCli(
      {{"-S", "search.txt", "-R", "replacement.txt", "copy.txt"}, "", "C", scene.folder.Path()});
  EXPECT_EQ(outcome.exit_code, 0) << outcome.err;
  EXPECT_EQ(scene.folder.Read("copy.txt"), kReplacement);
  EXPECT_EQ(scene.folder.Read("search.txt"), kSearch);
}

}  // namespace
}  // namespace okikae::cli
