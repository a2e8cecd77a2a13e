// Each failure has its words in the catalogue: a fixed text for the window
// and a message for the command line, with a %s for each path they name.
#include "messages/failure_catalogue.h"

#include <cerrno>
#include <clocale>
#include <functional>
#include <new>
#include <stdexcept>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "failures/failures.h"
#include "messages/failure_text.h"
#include "testsupport/locale_environment.h"

namespace okikae::messages {
namespace {

int PlacesIn(std::string_view text) {
  int places = 0;
  for (std::size_t at = text.find("%s"); at != std::string_view::npos; at = text.find("%s", at + 2)) ++places;
  return places;
}

bool IsAscii(std::string_view text) {
  for (const char c : text)
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  return !text.empty();
}

// How many paths each kind's words name: the window's text and the command
// line's. BackupOverlap names two files; Backup's window text adds the
// system's reason; a kind that names no file has no place for one.
struct KindRow {
  FailureKind kind;
  int window_places;
  int command_line_places;
};

constexpr KindRow kKindRows[] = {
    {FailureKind::Open, 1, 1},         {FailureKind::Create, 1, 1},
    {FailureKind::Changed, 1, 1},      {FailureKind::Write, 0, 1},
    {FailureKind::ReadHoldsNul, 1, 1}, {FailureKind::ReadTooLarge, 1, 1},
    {FailureKind::ReadShort, 1, 1},    {FailureKind::Backup, 2, 1},
    {FailureKind::BackupOverlap, 2, 2}, {FailureKind::TextTooLarge, 0, 0},
    {FailureKind::OutOfMemory, 0, 0},  {FailureKind::OutOfResources, 0, 0},
};

TEST(FailureCatalogue, GivesEveryKindAWindowTextAndACommandLineMessage) {
  ASSERT_EQ(std::size(kKindRows), std::size(kFailureKinds));
  for (std::size_t i = 0; i < std::size(kFailureKinds); ++i) {
    const KindRow& row = kKindRows[i];
    SCOPED_TRACE(i);
    ASSERT_EQ(row.kind, kFailureKinds[i]);
    const FailureWords words = WordsOf(row.kind);
    ASSERT_NE(words.window, nullptr);
    ASSERT_NE(words.command_line, nullptr);
    // The window's texts are Japanese in every locale; the command line's
    // are English message identifiers.
    EXPECT_FALSE(IsAscii(words.window)) << words.window;
    EXPECT_TRUE(IsAscii(words.command_line)) << words.command_line;
    EXPECT_EQ(PlacesIn(words.window), row.window_places) << words.window;
    EXPECT_EQ(PlacesIn(words.command_line), row.command_line_places) << words.command_line;
    if (words.command_line_without_path != nullptr) {
      EXPECT_TRUE(IsAscii(words.command_line_without_path));
      EXPECT_EQ(PlacesIn(words.command_line_without_path), 0);
    }
  }
}

TEST(FailureCatalogue, ExplainsEveryReasonButTheUnspecifiedOne) {
  EXPECT_EQ(ExplanationOf(Why::Unspecified), nullptr);
  for (const Why why : {Why::IsFifo, Why::IsSocket, Why::IsDevice, Why::FolderNotFound, Why::InUse,
                        Why::WrittenMeanwhile, Why::CopyKept, Why::LeftoverCopy, Why::LeftoverCopyChanged,
                        Why::LeftoverCopyUnrecorded, Why::StateFolderNotOwn,
                        Why::StateFolderOpen, Why::StateFolderNotFolder, Why::StateFolderUnusable,
                        Why::NoStateFolder, Why::OldFileLeft, Why::CopyLeft, Why::CopyPathLeft,
                        Why::JournalUnwritable, Why::NotFlushed, Why::ChangedSinceRun,
                        Why::NotKept, Why::AlreadyUndone, Why::RunInUse, Why::ReadOnly,
                        Why::NotReplaceable, Why::ListLineHoldsNul, Why::ListEntryEmpty,
                        Why::ListEntryTooLong,
                        Why::InputIsOutput, Why::SearchTextFile, Why::ReplacementTextFile,
                        Why::KeptOldContents, Why::NoFullPath}) {
    const char* explanation = ExplanationOf(why);
    ASSERT_NE(explanation, nullptr) << static_cast<int>(why);
    EXPECT_TRUE(IsAscii(explanation)) << explanation;
    EXPECT_GE(PlacesIn(explanation), 1) << explanation;
  }
}

// The window's texts, exactly as the error box gets them (before its full
// stop): the same whatever the locale, and whatever reason the command line
// would add.
struct WindowRow {
  const char* name;
  std::function<void()> fail;
  std::string text;
};

class WindowTexts : public ::testing::TestWithParam<WindowRow> {
 protected:
  void SetUp() override { std::setlocale(LC_ALL, "C"); }
};

TEST_P(WindowTexts, AreTheFixedMessages) {
  try {
    GetParam().fail();
    FAIL() << "nothing thrown";
  } catch (const std::exception& failure) {
    EXPECT_EQ(FixedMessageOf(failure), GetParam().text);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Rows, WindowTexts,
    ::testing::Values(
        WindowRow{"Changed", [] { throw EFChangedError("a.txt"); }, "ファイル a.txt は読み込み後に変更されました"},
        WindowRow{"TooLarge", [] { throw EFReadError("big", EFReadError::Reason::TooLarge); },
                  "ファイル big は 2 GiB 以上あるため読み込めません"},
        WindowRow{"ExplainedOpen", [] { throw Explained(EFOpenError("f"), Why::IsFifo); },
                  "ファイル f は開けません"},
        WindowRow{"ExplainedWrite",
                  [] { throw Explained(EWriteError("a.txt", EIO), Why::CopyKept, "copy"); },
                  "ストリームへの書き込みエラー"},
        WindowRow{"Overlap", [] { throw EBackupOverlapError("a", "a.bak"); },
                  "ファイル a のバックアップは一覧のファイル a.bak と同じファイルです"},
        WindowRow{"PathHoldingPlaces", [] { throw EBackupOverlapError("%s", "b%s"); },
                  "ファイル %s のバックアップは一覧のファイル b%s と同じファイルです"},
        WindowRow{"TextTooLarge", [] { throw ETextTooLargeError(); }, "文字列の大きさが メモ の制限を越えました"},
        WindowRow{"OutOfResources", [] { throw EOutOfResources(); }, "行を挿入できません"},
        WindowRow{"LengthError", [] { throw std::length_error("x"); }, "メモリが足りません"},
        WindowRow{"OtherException", [] { throw std::runtime_error("odd"); }, "odd"}),
    [](const auto& info) { return std::string(info.param.name); });

// A backup's failure adds the system's reason in the user's language.
TEST(WindowTexts, BackupAddsTheSystemsReason) {
  const test_support::ScopedLocaleEnvironment c_locale("C", nullptr, nullptr);
  EXPECT_EQ(FixedMessageOf(EBackupError("a.txt.bak", EACCES)),
            "バックアップ a.txt.bak を作成できません (Permission denied)");
}

}  // namespace
}  // namespace okikae::messages
