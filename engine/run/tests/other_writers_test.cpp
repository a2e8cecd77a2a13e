// Another program writing to a file while a run reads and saves it, through
// a shared mapping, which moves the file's times only at the first write to
// a page: whether it had the file mapped before the run or opens it during
// the run, its bytes never end in the old file that a save puts aside. The
// file is refused as changed and keeps what the writer wrote.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "failures/failures.h"
#include "run/batch_run.h"
#include "testsupport/named_rows.h"
#include "testsupport/temp_folder.h"

namespace okikae {
namespace {

using test_support::ReadFile;
using test_support::StatOf;
using test_support::TempDir;
using test_support::WriteFile;

constexpr std::size_t kWrittenAt = 100;

// A second process that maps the file and writes through the mapping, one
// step for each order it is sent, answering when the step is done. It
// keeps the mapping until it is let go, as an editor or a database would.
class MappingWriter {
 public:
  enum Order : char { kOpenAndMap = 'o', kWriteNextByte = 'w' };

  explicit MappingWriter(const std::string& path) {
    int orders[2], answers[2];
    if (::pipe(orders) != 0 || ::pipe(answers) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(orders[1]);
      ::close(answers[0]);
      Serve(path, orders[0], answers[1]);
    }
    ::close(orders[0]);
    ::close(answers[1]);
    orders_ = orders[1];
    answers_ = answers[0];
  }
  MappingWriter(const MappingWriter&) = delete;
  MappingWriter& operator=(const MappingWriter&) = delete;
  ~MappingWriter() {
    ::close(orders_);  // the writer's end of the file: it leaves
    ::close(answers_);
    if (pid_ > 0) ::waitpid(pid_, nullptr, 0);
  }

  // Whether the writer did it.
  bool Do(Order order) {
    char answer = 0;
    return ::write(orders_, &order, 1) == 1 && ::read(answers_, &answer, 1) == 1 && answer == 'y';
  }

 private:
  [[noreturn]] static void Serve(const std::string& path, int orders, int answers) {
    char* mapped = nullptr;
    char next = 'X';
    for (char order; ::read(orders, &order, 1) == 1;) {
      bool done = false;
      if (order == kOpenAndMap) {
        const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
        void* at = fd < 0 ? MAP_FAILED : ::mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        if (fd >= 0) ::close(fd);  // the mapping keeps the file open for writing
        mapped = at == MAP_FAILED ? nullptr : static_cast<char*>(at);
        done = mapped != nullptr;
      } else if (order == kWriteNextByte && mapped != nullptr) {
        mapped[kWrittenAt + static_cast<std::size_t>(next - 'X')] = next;
        ++next;
        done = true;
      }
      const char answer = done ? 'y' : 'n';
      if (::write(answers, &answer, 1) != 1) break;
    }
    ::_exit(0);
  }

  pid_t pid_ = -1;
  int orders_ = -1;
  int answers_ = -1;
};

// Tells the writer what to do once the file is being read: after the first
// piece of a file the run streams itself, after the load of one held whole,
// or once a file a worker streamed is replaced, before its save. Either way
// the bytes it writes are in a part the run has read already.
class WriterDuringTheRead : public RunObserver {
 public:
  WriterDuringTheRead(MappingWriter& writer, std::vector<MappingWriter::Order> orders)
      : writer_(writer), orders_(std::move(orders)) {}
  void FileLoaded(const std::string&, const Text&) override { Once(); }
  void FileProgress(const RunProgress&) override { Once(); }
  void FileReplaced(const FileOutcome&) override { Once(); }
  bool AllDone() const { return all_done_; }

 private:
  void Once() {
    if (told_) return;
    told_ = true;
    all_done_ = true;
    for (const MappingWriter::Order order : orders_) all_done_ = writer_.Do(order) && all_done_;
  }

  MappingWriter& writer_;
  std::vector<MappingWriter::Order> orders_;
  bool told_ = false;
  bool all_done_ = false;
};

struct WriterRow {
  const char* name;
  std::vector<MappingWriter::Order> before_the_run;
  std::vector<MappingWriter::Order> during_the_read;
  std::vector<MappingWriter::Order> after_the_run;
  std::string written;  // the bytes the writer leaves at kWrittenAt
};

class OtherWriter
    : public ::testing::TestWithParam<std::tuple<WriterRow, TextFlow>> {};

TEST_P(OtherWriter, IsNeverLostToTheOldFile) {
  const auto& [row, flow] = GetParam();
  TempDir dir;
  std::string text;
  // Several pieces long; held whole, more than a file made ready ahead may
  // be (4 MiB): the run reads it itself.
  while (text.size() < (std::size_t{6} << 20)) text += "old line\r\n";
  const std::string path = dir / "a.txt";
  WriteFile(path, text);
  const ino_t inode = StatOf(path).st_ino;
  MappingWriter writer(path);
  for (const MappingWriter::Order order : row.before_the_run) ASSERT_TRUE(writer.Do(order));

  const std::vector<std::string> entries{path};
  PathsInOrder paths(entries);
  const RunRequest request{paths, "old", "new", false, RunMode::Rewrite, TextModel(), flow};
  WriterDuringTheRead observer(writer, row.during_the_read);
  EXPECT_THROW(RunBatchReplacement(request, observer), EFChangedError);
  EXPECT_TRUE(observer.AllDone());
  for (const MappingWriter::Order order : row.after_the_run) ASSERT_TRUE(writer.Do(order));

  std::string expected = text;
  expected.replace(kWrittenAt, row.written.size(), row.written);
  EXPECT_EQ(StatOf(path).st_ino, inode);
  EXPECT_TRUE(ReadFile(path) == expected) << "the writer's bytes are not in the file";
  EXPECT_EQ(dir.Names(), std::vector<std::string>{"a.txt"});
}

using Order = MappingWriter::Order;

INSTANTIATE_TEST_SUITE_P(
    Rows, OtherWriter,
    ::testing::Combine(
        ::testing::Values(
            // Mapped before the run, with its page written already: the
            // second write moves no time stamp.
            WriterRow{"MappedBeforeWritesAPageAgain",
                      {Order::kOpenAndMap, Order::kWriteNextByte},
                      {Order::kWriteNextByte},
                      {},
                      "XY"},
            // Opened for writing during the run, written only after it:
            // the run gives the file up, so the write lands in the file.
            WriterRow{"OpensDuringTheReadWritesAfterTheRun",
                      {},
                      {Order::kOpenAndMap},
                      {Order::kWriteNextByte},
                      "X"}),
        ::testing::Values(TextFlow::Whole, TextFlow::Streamed)),
    [](const auto& info) {
      return std::string(std::get<0>(info.param).name) +
             (std::get<1>(info.param) == TextFlow::Whole ? "Whole" : "Streamed");
    });

// Another program that has the file open, to read or to write, and writes
// nothing while the run reads and saves it stands in no one's way: the
// file is saved, with what that program wrote before the run.
class QuietHolder : public ::testing::TestWithParam<TextFlow> {};

TEST_P(QuietHolder, LetsTheFileBeSaved) {
  TempDir dir;
  std::string text;
  while (text.size() < (std::size_t{6} << 20)) text += "old line\r\n";
  const std::string path = dir / "a.txt";
  WriteFile(path, text);
  const UniqueFd reader = test_support::Open(path, O_RDONLY);
  MappingWriter writer(path);
  ASSERT_TRUE(writer.Do(MappingWriter::kOpenAndMap));
  ASSERT_TRUE(writer.Do(MappingWriter::kWriteNextByte));

  const std::vector<std::string> entries{path};
  PathsInOrder paths(entries);
  const RunRequest request{paths, "old", "new", false, RunMode::Rewrite, TextModel(), GetParam()};
  RunObserver observer;
  RunBatchReplacement(request, observer);

  std::string expected = text;
  expected.replace(kWrittenAt, 1, "X");
  for (std::size_t at = expected.find("old"); at != std::string::npos; at = expected.find("old", at)) {
    expected.replace(at, 3, "new");
  }
  EXPECT_TRUE(ReadFile(path) == expected) << "the file was not saved as replaced";
}

INSTANTIATE_TEST_SUITE_P(Flows, QuietHolder, ::testing::Values(TextFlow::Whole, TextFlow::Streamed),
                         [](const auto& info) {
                           return info.param == TextFlow::Whole ? "Whole" : "Streamed";
                         });

}  // namespace
}  // namespace okikae
