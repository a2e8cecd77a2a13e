// Every message the programs speak through the catalogue has its Japanese
// translation: xgettext gathers the messages from the sources, and msgcmp
// names each one po/ja.po lacks, leaves untranslated or marks fuzzy.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#ifndef OKIKAE_MESSAGE_SOURCES
#error "OKIKAE_MESSAGE_SOURCES must list the sources that speak through the catalogue"
#endif

namespace okikae::messages {
namespace {

TEST(JapaneseCatalogue, TranslatesEveryMessage) {
  const std::string pot = ::testing::TempDir() + "okikae-messages.pot";
  const std::string gather = std::string(OKIKAE_XGETTEXT) +
                             " --keyword=Tr --keyword=TrPlural:1,2 --keyword=Msgid --from-code=UTF-8 -o '" + pot +
                             "' " + OKIKAE_MESSAGE_SOURCES;
  ASSERT_EQ(std::system(gather.c_str()), 0) << gather;
  const std::string compare =
      std::string(OKIKAE_MSGCMP) + " '" OKIKAE_JAPANESE_CATALOGUE "' '" + pot + "'";
  EXPECT_EQ(std::system(compare.c_str()), 0) << "msgcmp above names each message missing";
  std::remove(pot.c_str());
}

}  // namespace
}  // namespace okikae::messages
