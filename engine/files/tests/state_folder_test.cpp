// The names of recovery copies: a person and a later run tell from the name
// which file a copy holds, whatever the length of the file's name; and only
// names this program makes are taken for copies.
#include "files/state_folder.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <string>

#include <gtest/gtest.h>

#include "files/new_file.h"
#include "testsupport/named_rows.h"
#include "testsupport/temp_folder.h"

namespace okikae {
namespace {

using test_support::PrintTo;

struct NameCase {
  const char* name;
  std::string file_name;
};

const NameCase kNames[] = {
    {"Short", "notes.txt"},
    {"Longest", std::string(255, 'n')},
    // A cut through a three-byte character keeps none of it.
    {"LongJapanese", std::string(90, 'a') + [] {
       std::string s;
       for (int i = 0; i < 55; ++i) s += "\xE6\x97\xA7";  // 旧
       return s;
     }()},
};

class CopyName : public ::testing::TestWithParam<NameCase> {};

TEST_P(CopyName, FitsHoldsTheIdentityAndStartsWithTheFilesName) {
  const NameCase& c = GetParam();
  const test_support::TempDir folder;
  const UniqueFd held(::open(folder.Path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  const dev_t dev = 2049;
  const ino_t ino = 18446744073709551ULL;
  NewFile copy(held.Get(), CopyStem(dev, ino, c.file_name), 0600);
  ASSERT_TRUE(copy.Valid());
  ASSERT_TRUE(copy.Seal());
  const std::string name = copy.HiddenName();
  // Its path beside it must fit as well.
  EXPECT_LE(name.size() + kCopyPathSuffix.size(), 255u) << name;
  const std::string prefix = ".2049-18446744073709551.";
  ASSERT_TRUE(name.starts_with(prefix)) << name;
  const std::string kept = name.substr(prefix.size(), name.find(".okikae-") - prefix.size());
  EXPECT_TRUE(c.file_name.starts_with(kept));
  EXPECT_GE(kept.size(), std::min<std::size_t>(c.file_name.size(), 180));
  // What follows the kept part starts a character: none was cut.
  if (kept.size() < c.file_name.size()) {
    EXPECT_NE(static_cast<unsigned char>(c.file_name[kept.size()]) & 0xC0, 0x80u)
        << "a character was cut";
  }
  const auto identity = IdentityInCopyName(name);
  ASSERT_TRUE(identity.has_value());
  EXPECT_EQ(identity->dev, dev);
  EXPECT_EQ(identity->ino, ino);
}

INSTANTIATE_TEST_SUITE_P(Files, CopyName, ::testing::ValuesIn(kNames), test_support::RowName());

TEST(CopyName, OnlyThisProgramsNamesAreTakenForCopies) {
  for (const char* name : {"notes.txt", ".2049-77.notes.txt", ".2049-77.notes.txt.okikae-abc",
                           ".x-77.a.okikae-abcdefghijkl", ".2049-77.a.okikae-abcdefghijkl.path",
                           ".2049-.a.okikae-abcdefghijkl", ".2049-77.a.okikae-ABCDEFGHIJKL"}) {
    EXPECT_FALSE(IdentityInCopyName(name).has_value()) << name;
  }
  EXPECT_TRUE(IdentityInCopyName(".2049-77.a.okikae-abcdefghijk2").has_value());
}

}  // namespace
}  // namespace okikae
