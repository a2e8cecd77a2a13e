/*
 * Holds a file by descriptor, gives its name to another file, and checks that reopening still
 * reaches the first one; then checks which names count as a NewFile's hidden names.
 */
#include "files/proc_fd.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include <gtest/gtest.h>

#include "files/new_file.h"
#include "files/unique_fd.h"
#include "testsupport/temp_folder.h"

namespace okikae {
namespace {

using test_support::TempDir;

// What was found is what is opened, whatever its name holds by now.
TEST(ReopenHeld, OpensTheVeryFileHeldThoughItsNameHoldsAnotherByNow) {
  const TempDir dir;
  const std::string path = dir.Write("a.txt", "held");
  // An O_PATH descriptor pins the inode but cannot be read, so reading its content takes a second
  // open.
  const UniqueFd held(::open(path.c_str(), O_PATH | O_CLOEXEC));
  ASSERT_TRUE(held.Valid());
  struct stat seen {};
  ASSERT_EQ(::fstat(held.Get(), &seen), 0);
  // The rename unlinks the held file's only name; from here just the descriptor keeps its inode
  // alive.
  ASSERT_EQ(std::rename(dir.Write("b.txt", "another").c_str(), path.c_str()), 0);
  const UniqueFd folder(::open(dir.Path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  const UniqueFd opened = ReopenHeld(held.Get(), O_RDONLY | O_CLOEXEC, folder.Get(), "a.txt", seen);
  ASSERT_TRUE(opened.Valid()) << errno;
  struct stat now {};
  ASSERT_EQ(::fstat(opened.Get(), &now), 0);
  EXPECT_EQ(now.st_ino, seen.st_ino);
  char bytes[8] = {};
  // "held" gives 4 bytes where "another" would give 7; the zeroed rest of the buffer ends the
  // string.
  EXPECT_EQ(::read(opened.Get(), bytes, sizeof bytes), 4);
  EXPECT_EQ(std::string(bytes), "held");
}

// Where a swap may have left an old file: names a NewFile draws, and no other.
TEST(IsHiddenName, TellsTheNamesANewFileDrawsFromOthers) {
  const TempDir dir;
  const UniqueFd folder(::open(dir.Path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  NewFile made(folder.Get(), "a.txt", 0600);
  ASSERT_TRUE(made.Valid());
  ASSERT_TRUE(made.Seal()) << errno;
  EXPECT_TRUE(IsHiddenName(made.HiddenName())) << made.HiddenName();
  // Near misses: a leading dot alone, the mark without the dot, the mark cut short.
  for (const char* name : {"a.txt", ".a.txt", "a.okikae-x", ".okikae", ""}) {
    EXPECT_FALSE(IsHiddenName(name)) << name;
  }
}

}  // namespace
}  // namespace okikae
