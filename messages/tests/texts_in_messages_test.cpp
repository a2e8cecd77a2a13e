// The texts users read are written in messages/: a source of the programs
// outside it hands out no message of its own but its usage and --help, which
// stay beside the options they describe. xgettext gathers what those sources
// would give the catalogue.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "testsupport/temp_folder.h"

#ifndef OKIKAE_SOURCES_OUTSIDE_MESSAGES
#error "OKIKAE_SOURCES_OUTSIDE_MESSAGES must list the programs' sources outside messages/"
#endif

namespace okikae::messages {
namespace {

// The message identifiers of a .pot file, the header's empty one left out,
// each as it stands between its quotes (continued lines joined).
std::vector<std::string> MessageIds(const std::string& pot) {
  std::vector<std::string> ids;
  std::istringstream lines(pot);
  std::string line;
  bool in_id = false;
  while (std::getline(lines, line)) {
    if (line.rfind("msgid \"", 0) == 0) {
      ids.push_back(line.substr(7, line.size() - 8));
      in_id = true;
    } else if (in_id && line.rfind("\"", 0) == 0) {
      ids.back() += line.substr(1, line.size() - 2);
    } else {
      in_id = false;
    }
  }
  std::erase(ids, std::string());
  return ids;
}

TEST(TextsInMessages, OnlyUsageTextsStandOutsideMessages) {
  const std::string pot = ::testing::TempDir() + "okikae-outside-messages.pot";
  const std::string gather = std::string(OKIKAE_XGETTEXT) +
                             " --force-po --keyword=Tr --keyword=TrPlural:1,2 --keyword=Msgid"
                             " --from-code=UTF-8 -o '" + pot + "' " + OKIKAE_SOURCES_OUTSIDE_MESSAGES;
  ASSERT_EQ(std::system(gather.c_str()), 0) << gather;
  const std::vector<std::string> ids = MessageIds(test_support::ReadFile(pot));
  std::remove(pot.c_str());
  EXPECT_FALSE(ids.empty()) << "the usage texts were not found: is the test's gathering broken?";
  for (const std::string& id : ids) {
    EXPECT_EQ(id.rfind("Usage: ", 0), 0u) << "a text outside messages/: " << id;
  }
}

}  // namespace
}  // namespace okikae::messages
