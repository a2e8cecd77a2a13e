/*
 * Tests the progress text and the line that shows it on a terminal. FormatProgress is checked on
 * its own, in English and Japanese; ProgressLine runs against FakeTerminal, whose hand-moved clock
 * and recorded output make timing exact without waiting. Where the destructor's output matters,
 * the line lives in an inner block and the comparison follows it.
 */
#include "cli/progress_line.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>

#include "messages/catalogue.h"
#include "testsupport/generated_locales.h"
#include "testsupport/locale_environment.h"

namespace okikae::cli {
namespace {

using namespace std::chrono_literals;
using Clock = ProgressLine::Clock;

// A clock the test moves by hand, and a terminal that records what it gets.
struct FakeTerminal {
  Clock::time_point now{};
  std::string written;

  // Both lambdas hold this FakeTerminal's address, so it must outlive the line and stay where it
  // is; the tests declare it before the line.
  ProgressLine MakeLine(bool on_terminal) {
    return ProgressLine(
        on_terminal, [this](std::string_view text) { written += text; }, [this] { return now; });
  }
};

TEST(FormatProgressTest, FilesOfTotalBytesAndRate) {
  EXPECT_EQ(FormatProgress(12, 10000, std::uint64_t{5} << 30, 3.5 * 1024 * 1024),
            "12/10000 files, 5120.0 MiB, 3.5 MiB/s");
}

TEST(FormatProgressTest, FilesAloneWhenTheTotalIsUnknown) {
  EXPECT_EQ(FormatProgress(12, std::nullopt, std::uint64_t{5} << 30, 3.5 * 1024 * 1024),
            "12 files, 5120.0 MiB, 3.5 MiB/s");
}

// The catalogue opened as the program opens it, under a Japanese locale made
// for the test; the process's locale and environment are put back afterwards.
TEST(FormatProgressTest, InTheUsersLanguage) {
  const std::string locale_path = test_support::JapaneseLocales().Folder();
  std::string line, unknown_total;
  {
    const test_support::ScopedLibraryLocale library;
    // glibc looks for locales in the LOCPATH folder, so this has to be in place before the
    // catalogue is opened.
    const test_support::ScopedVariable locales("LOCPATH", locale_path.c_str());
    // gettext prefers LANGUAGE to the locale's own language, so a value from the tester's shell
    // could select other text.
    const test_support::ScopedVariable language("LANGUAGE", nullptr);
    const test_support::ScopedLocaleEnvironment japanese("ja_JP.UTF-8", nullptr, nullptr);
    messages::OpenCatalogue();
    line = FormatProgress(12, 10000, 0, 3.5 * 1024 * 1024);
    unknown_total = FormatProgress(12, std::nullopt, 0, 3.5 * 1024 * 1024);
  }
  EXPECT_EQ(line, "12/10000 ファイル, 0.0 MiB, 3.5 MiB/s");
  EXPECT_EQ(unknown_total, "12 ファイル, 0.0 MiB, 3.5 MiB/s");
}

// Nothing is drawn even at exactly 1000 ms, and so the destructor has nothing to erase.
TEST(ProgressLineTest, QuietDuringTheFirstSecond) {
  FakeTerminal terminal;
  {
    ProgressLine line = terminal.MakeLine(true);
    terminal.now += 999ms;
    line.Update(1, 3, 1000);
    terminal.now += 1ms;
    line.Update(2, 3, 2000);
  }
  EXPECT_EQ(terminal.written, "");
}

// 4 MiB in 2 s gives 2.0 MiB/s. The drawing first returns to the start of the line and clears it;
// the destructor writes that same sequence again.
TEST(ProgressLineTest, ShowsAfterASecondAndErasesAtTheEnd) {
  FakeTerminal terminal;
  {
    ProgressLine line = terminal.MakeLine(true);
    terminal.now += 2s;
    line.Update(3, 4, 4 * 1024 * 1024);
  }
  EXPECT_EQ(terminal.written, "\r\033[K3/4 files, 4.0 MiB, 2.0 MiB/s\r\033[K");
}

TEST(ProgressLineTest, RedrawsAtMostFiveTimesASecond) {
  FakeTerminal terminal;
  ProgressLine line = terminal.MakeLine(true);
  terminal.now += 2s;
  line.Update(1, 9, 0);
  terminal.now += 100ms;
  line.Update(2, 9, 0);  // too soon: skipped
  terminal.now += 100ms;
  // This update comes exactly 200 ms after the last drawing, which is enough; the skipped one came
  // after 100 ms.
  line.Update(3, 9, 0);
  EXPECT_EQ(terminal.written, "\r\033[K1/9 files, 0.0 MiB, 0.0 MiB/s\r\033[K3/9 files, 0.0 MiB, 0.0 MiB/s");
}

TEST(ProgressLineTest, CountsAloneWhileTheTotalIsUnknown) {
  FakeTerminal terminal;
  ProgressLine line = terminal.MakeLine(true);
  terminal.now += 2s;
  line.Update(7, std::nullopt, 2 * 1024 * 1024);
  EXPECT_EQ(terminal.written, "\r\033[K7 files, 2.0 MiB, 1.0 MiB/s");
}

TEST(ProgressLineTest, EraseLeavesNothingToEraseLater) {
  FakeTerminal terminal;
  {
    ProgressLine line = terminal.MakeLine(true);
    terminal.now += 5s;
    line.Update(1, 2, 0);
    line.Erase();
    // Emptying the record here leaves just what the destructor writes, which must be nothing after
    // Erase.
    terminal.written.clear();
  }
  EXPECT_EQ(terminal.written, "");
}

TEST(ProgressLineTest, NeverShownOffATerminal) {
  FakeTerminal terminal;
  {
    ProgressLine line = terminal.MakeLine(false);
    terminal.now += 10s;
    line.Update(1, 1, 100);
  }
  EXPECT_EQ(terminal.written, "");
}

}  // namespace
}  // namespace okikae::cli
