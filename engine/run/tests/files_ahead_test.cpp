// The worker that makes a run's next files ready: what it hands over, what it
// leaves to the run, and that whatever it made and the run did not take
// leaves no trace.
#include "run/files_ahead.h"

#include <sys/stat.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "files/pending_flush.h"
#include "testsupport/temp_folder.h"
#include "text/text.h"

namespace okikae {
namespace {

using test_support::ReadFile;
using test_support::StatOf;
using test_support::TempDir;
using test_support::WriteFile;

const TextModel kModel;
constexpr TextFlow kFlows[] = {TextFlow::Whole, TextFlow::Streamed};

FileSteps Steps(TextView search, TextView replacement, TextFlow flow = TextFlow::Whole) {
  return FileSteps{search, replacement, kModel, flow, RunMode::Rewrite};
}

struct Untouched {
  explicit Untouched(const std::string& path)
      : content(ReadFile(path)), inode(StatOf(path).st_ino), mtime(StatOf(path).st_mtim) {}
  bool operator==(const Untouched& o) const {
    return content == o.content && inode == o.inode && mtime.tv_sec == o.mtime.tv_sec &&
           mtime.tv_nsec == o.mtime.tv_nsec;
  }
  std::string content;
  ino_t inode;
  timespec mtime;
};

class FilesAheadTest : public ::testing::Test {
 protected:
  // Files f00.txt... each holding "A <number>\n".
  std::vector<std::string> NumberedFiles(int count) {
    std::vector<std::string> paths;
    for (int i = 0; i < count; ++i) {
      const std::string name = (i < 10 ? "f0" : "f") + std::to_string(i) + ".txt";
      WriteFile(dir / name, "A " + std::to_string(i) + "\n");
      paths.push_back(dir / name);
      names.push_back(name);
    }
    return paths;
  }
  TempDir dir;
  std::vector<std::string> names;
  PendingFlush flush;
};

// Whole texts are held in the ready file; a streamed one holds what
// replacing did, its new content already written.
TEST_F(FilesAheadTest, HandsOverEachFileReadyInListOrder) {
  for (const TextFlow flow : kFlows) {
    SCOPED_TRACE(flow == TextFlow::Whole ? "whole" : "streamed");
    const std::vector<std::string> paths = NumberedFiles(40);
    {
      FilesAhead ahead(paths, Steps("A", "B", flow), {}, RunGuards());
      for (std::size_t i = 0; i < paths.size(); ++i) {
        std::unique_ptr<FileAtHand> ready = ahead.Take(i);
        ASSERT_NE(ready, nullptr) << "entry " << i;
        if (flow == TextFlow::Whole) {
          EXPECT_EQ(ready->loaded, "A " + std::to_string(i) + "\r\n");
          EXPECT_EQ(ready->result, "B " + std::to_string(i) + "\r\n");
        }
        EXPECT_EQ(ready->replacements, 1u);
        EXPECT_TRUE(ready->line_breaks_changed);
        EXPECT_EQ(ready->path, paths[i]);
        ASSERT_TRUE(ready->save.has_value());
        PutInPlace(std::move(*ready->save), flush);
        ahead.Done(i);
      }
    }
    for (std::size_t i = 0; i < paths.size(); ++i)
      EXPECT_EQ(ReadFile(paths[i]), "B " + std::to_string(i) + "\r\n");
    EXPECT_EQ(dir.Names(), names);
    names.clear();
  }
}

// A run that ends early (a failure, a signal) drops the worker with what it
// made ready: the files stay as they were, and nothing is left beside them.
TEST_F(FilesAheadTest, WhatTheRunDidNotTakeLeavesNoTrace) {
  const std::vector<std::string> paths = NumberedFiles(24);
  std::vector<Untouched> before;
  for (const std::string& path : paths) before.emplace_back(path);
  for (std::size_t taken : {0u, 1u, 5u}) {
    SCOPED_TRACE("after taking " + std::to_string(taken));
    {
      FilesAhead ahead(paths, Steps("A", "B", taken == 1 ? TextFlow::Streamed : TextFlow::Whole),
                       {}, RunGuards());
      for (std::size_t i = 0; i < taken; ++i) {
        ASSERT_NE(ahead.Take(i), nullptr);  // taken, then dropped unsaved
        ahead.Done(i);
      }
    }
    for (std::size_t i = 0; i < paths.size(); ++i) EXPECT_TRUE(Untouched(paths[i]) == before[i]);
    EXPECT_EQ(dir.Names(), names);
  }
}

TEST_F(FilesAheadTest, TheSameFileAgainIsMadeReadyFromWhatTheFirstLeft) {
  WriteFile(dir / "a.txt", "A");
  ASSERT_EQ(::symlink("a.txt", (dir / "link").c_str()), 0);
  const std::vector<std::string> paths{dir / "a.txt", dir / "link", dir / "a.txt"};
  std::string expected = "A";
  for (const TextFlow flow : kFlows) {
    FilesAhead ahead(paths, Steps("A", "AB", flow), {}, RunGuards());
    for (std::size_t i = 0; i < paths.size(); ++i) {
      std::unique_ptr<FileAtHand> ready = ahead.Take(i);
      ASSERT_NE(ready, nullptr) << "entry " << i;
      if (flow == TextFlow::Whole) {
        EXPECT_EQ(ready->loaded, expected) << "entry " << i;
      }
      EXPECT_EQ(ready->loaded_size, static_cast<off_t>(expected.size())) << "entry " << i;
      expected += "B";
      PutInPlace(std::move(*ready->save), flush);
      ahead.Done(i);
    }
  }
  EXPECT_EQ(ReadFile(dir / "a.txt"), "ABBBBBB");
}

struct LeftCase {
  const char* name;
  std::string content;  // written to the second entry, "x"; none: no such file
  bool folder;
  bool later_made_ready;  // no failure: the worker goes on after it
};

void PrintTo(const LeftCase& c, std::ostream* out) { *out << c.name; }

class LeftToTheRun : public FilesAheadTest, public ::testing::WithParamInterface<LeftCase> {};

// The worker hands over no entry that the run would handle any other way
// than put a ready file in place; from an entry that failed on, it makes
// nothing ready, so that the run's first failure stays its last act.
TEST_P(LeftToTheRun, TheEntryAndWhatFollowsAFailure) {
  const LeftCase& c = GetParam();
  WriteFile(dir / "first", "A");
  if (c.folder) {
    ASSERT_EQ(::mkdir((dir / "x").c_str(), 0755), 0);
  }
  if (!c.content.empty()) WriteFile(dir / "x", c.content);
  WriteFile(dir / "last", "A");
  const Untouched last(dir / "last");
  FilesAhead::Limits limits;
  limits.largest = 64;
  {
    FilesAhead ahead({dir / "first", dir / "x", dir / "last"}, Steps("A", "B"), limits, RunGuards());
    ASSERT_NE(ahead.Take(0), nullptr);
    ahead.Done(0);
    EXPECT_EQ(ahead.Take(1), nullptr);
    ahead.Done(1);
    EXPECT_EQ(ahead.Take(2) != nullptr, c.later_made_ready);
  }
  EXPECT_TRUE(Untouched(dir / "last") == last);
}

// Several workers at once: each file still comes out in list order, the same
// file twice still loads the second time from what the first left, and a
// failure leaves every file after it as it was, whatever was made ahead.
struct WorkersCase {
  const char* name;
  std::size_t workers;
  std::size_t files_ahead;
};

class SeveralWorkers : public FilesAheadTest, public ::testing::WithParamInterface<WorkersCase> {
 protected:
  FilesAhead::Limits Limits() const {
    FilesAhead::Limits limits;
    limits.workers = GetParam().workers;
    limits.files = GetParam().files_ahead;
    return limits;
  }
};

TEST_P(SeveralWorkers, HandOverEachFileInListOrder) {
  const std::vector<std::string> paths = NumberedFiles(60);
  {
    FilesAhead ahead(paths, Steps("A", "B", TextFlow::Streamed), Limits(), RunGuards());
    for (std::size_t i = 0; i < paths.size(); ++i) {
      std::unique_ptr<FileAtHand> ready = ahead.Take(i);
      ASSERT_NE(ready, nullptr) << "entry " << i;
      EXPECT_EQ(ready->path, paths[i]);
      PutInPlace(std::move(*ready->save), flush);
      ahead.Done(i);
    }
  }
  for (std::size_t i = 0; i < paths.size(); ++i)
    EXPECT_EQ(ReadFile(paths[i]), "B " + std::to_string(i) + "\r\n");
  EXPECT_EQ(dir.Names(), names);
}

TEST_P(SeveralWorkers, TheSameFileAgainIsLoadedFromWhatTheFirstLeft) {
  WriteFile(dir / "a.txt", "A");
  ASSERT_EQ(::symlink("a.txt", (dir / "link").c_str()), 0);
  std::vector<std::string> paths;
  for (int round = 0; round < 6; ++round) {
    paths.push_back(dir / "a.txt");
    paths.push_back(dir / "link");
  }
  std::string expected = "A";
  {
    FilesAhead ahead(paths, Steps("A", "AB"), Limits(), RunGuards());
    for (std::size_t i = 0; i < paths.size(); ++i) {
      std::unique_ptr<FileAtHand> ready = ahead.Take(i);
      if (!ready) {
        // Handled by the run, as the run would: loaded now.
        ready = std::make_unique<FileAtHand>();
        LoadInto(*ready, paths[i], Steps("A", "AB"), RunGuards());
        ReplaceIn(*ready, Steps("A", "AB"), PieceBuffer());
        PrepareSaveOf(*ready, Steps("A", "AB"));
      }
      EXPECT_EQ(ready->loaded, expected) << "entry " << i;
      expected += "B";
      PutInPlace(std::move(*ready->save), flush);
      ahead.Done(i);
    }
  }
  EXPECT_EQ(ReadFile(dir / "a.txt"), expected);
}

TEST_P(SeveralWorkers, AFailureLeavesEveryFileAfterItAsItWas) {
  const std::vector<std::string> paths = NumberedFiles(30);
  constexpr std::size_t kFailing = 7;
  WriteFile(paths[kFailing], std::string("A\0A", 3));
  std::vector<Untouched> before;
  for (const std::string& path : paths) before.emplace_back(path);
  {
    FilesAhead ahead(paths, Steps("A", "B"), Limits(), RunGuards());
    for (std::size_t i = 0; i < kFailing; ++i) {
      std::unique_ptr<FileAtHand> ready = ahead.Take(i);
      ASSERT_NE(ready, nullptr) << "entry " << i;
      PutInPlace(std::move(*ready->save), flush);
      ahead.Done(i);
    }
    EXPECT_EQ(ahead.Take(kFailing), nullptr);
    ahead.Done(kFailing);
    // Past the failure nothing made ahead is handed over.
    EXPECT_EQ(ahead.Take(kFailing + 1), nullptr);
  }
  for (std::size_t i = kFailing; i < paths.size(); ++i)
    EXPECT_TRUE(Untouched(paths[i]) == before[i]) << "entry " << i;
  EXPECT_EQ(dir.Names(), names);
}

// A streamed file larger than a whole text may be goes through a worker's
// buffer as well, piece by piece: several at once.
TEST_P(SeveralWorkers, StreamLargeFilesToo) {
  const std::string piece(PieceBuffer::kDefaultSize, 'x');
  std::vector<std::string> paths;
  for (int i = 0; i < 4; ++i) {
    const std::string name = "large" + std::to_string(i);
    WriteFile(dir / name, piece + "A" + piece + "A" + piece);
    paths.push_back(dir / name);
  }
  FilesAhead::Limits limits = Limits();
  limits.largest = 64;
  {
    FilesAhead ahead(paths, Steps("A", "B", TextFlow::Streamed), limits, RunGuards());
    for (std::size_t i = 0; i < paths.size(); ++i) {
      std::unique_ptr<FileAtHand> ready = ahead.Take(i);
      ASSERT_NE(ready, nullptr) << "entry " << i;
      EXPECT_EQ(ready->replacements, 2u);
      PutInPlace(std::move(*ready->save), flush);
      ahead.Done(i);
    }
  }
  for (const std::string& path : paths) EXPECT_EQ(ReadFile(path), piece + "B" + piece + "B" + piece);
}

INSTANTIATE_TEST_SUITE_P(
    Pools, SeveralWorkers,
    ::testing::Values(WorkersCase{"OneWorker", 1, 16}, WorkersCase{"FourWorkers", 4, 16},
                      WorkersCase{"MoreWorkersThanRoom", 8, 3},
                      WorkersCase{"FifteenWorkers", 15, 128}),
    [](const auto& info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(
    Entries, LeftToTheRun,
    ::testing::Values(
        LeftCase{"LargeFile", std::string(65, 'A'), false, true},
        LeftCase{"Missing", "", false, true},
        LeftCase{"Folder", "", true, true},
        LeftCase{"NulByte", std::string("A\0A", 3), false, false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace okikae
