// The command line's words for each failure, in English (the C locale's), the
// path quoted and the system's reason added where a system call refused.
#include "messages/failure_text.h"

#include <cerrno>
#include <clocale>
#include <functional>
#include <new>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "failures/failures.h"

namespace okikae::messages {
namespace {

// One row makes one test: `fail` throws, `text` is the exact message expected, and `name` ends the
// test's name, so it must be unique within its suite and hold only letters, digits and
// underscores. Both suites share this type.
struct TextRow {
  const char* name;
  // A callback rather than a stored std::exception, so that a row throws its own type unsliced.
  std::function<void()> fail;
  std::string text;
};

class FailureTexts : public ::testing::TestWithParam<TextRow> {
 protected:
  // The expected strings hold the system's reasons in English, such as "No such file or directory"
  // for ENOENT; a locale left set by an earlier test in the same process could change them.
  void SetUp() override { std::setlocale(LC_ALL, "C"); }
};

TEST_P(FailureTexts, SayWhatFailedInEnglish) {
  try {
    GetParam().fail();
    // Without this, a callback that returned normally would pass with nothing compared.
    FAIL() << "nothing thrown";
  } catch (const std::exception& failure) {
    EXPECT_EQ(FailureText(failure), GetParam().text);
  }
}

// Rows with and without an errno show that ": reason" is left out when none was given. The
// carriage return in CreateWithReason is quoted as a shell would take it: 'a', then $'\r', then
// '.txt', side by side. The program's EOutOfMemory and std::bad_alloc must read alike, and an
// unrelated exception gives its own what().
INSTANTIATE_TEST_SUITE_P(
    Rows, FailureTexts,
    ::testing::Values(
        TextRow{"OpenWithReason", [] { throw EFOpenError("gone.txt", ENOENT); },
                "cannot open file 'gone.txt': No such file or directory"},
        TextRow{"OpenWithoutReason", [] { throw EFOpenError("locked.txt"); },
                "cannot open file 'locked.txt'"},
        TextRow{"CreateWithReason", [] { throw EFCreateError("a\r.txt", EROFS); },
                "cannot create file 'a'$'\\r''.txt': Read-only file system"},
        TextRow{"WriteWithPath", [] { throw EWriteError("full.txt", ENOSPC); },
                "cannot write file 'full.txt': No space left on device"},
        TextRow{"WriteWithoutPath", [] { throw EWriteError(); }, "write error"},
        TextRow{"FileSystemNotFlushed",
                [] { throw Explained(EWriteError("/home/ann", EIO), Why::NotFlushed); },
                "cannot flush the file system of '/home/ann' to the disk: Input/output error"},
        TextRow{"ReadHoldsNul", [] { throw EFReadError("n.txt", EFReadError::Reason::HoldsNul); },
                "cannot read file 'n.txt': it holds a NUL byte"},
        TextRow{"ReadTooLarge", [] { throw EFReadError("big", EFReadError::Reason::TooLarge); },
                "cannot read file 'big': it is 2 GiB or larger"},
        TextRow{"ReadShort",
                [] { throw EFReadError("-", EFReadError::Reason::ShortRead, EIO); },
                "cannot read file '-' to its end: Input/output error"},
        TextRow{"Backup", [] { throw EBackupError("a.txt.bak", EACCES); },
                "cannot create backup 'a.txt.bak': Permission denied"},
        TextRow{"ChangedSinceLoaded", [] { throw EFChangedError("a.txt"); },
                "file 'a.txt' changed since it was loaded; nothing was written to it"},
        TextRow{"BackupWouldReplaceAListedFile",
                [] { throw EBackupOverlapError("a", "a.bak"); },
                "the backup of file 'a' would replace the listed file 'a.bak'"},
        TextRow{"TextTooLarge", [] { throw ETextTooLargeError(); },
                "the text is larger than a text box can hold"},
        TextRow{"OutOfMemory", [] { throw EOutOfMemory(); }, "out of memory"},
        TextRow{"BadAlloc", [] { throw std::bad_alloc(); }, "out of memory"},
        TextRow{"OtherException", [] { throw std::runtime_error("odd"); }, "odd"}),
    [](const auto& info) { return std::string(info.param.name); });

// A fixture of its own, since googletest ties a suite to its class; that also lets the prefix Rows
// be used twice.
class FailureReasons : public ::testing::TestWithParam<TextRow> {
 protected:
  void SetUp() override { std::setlocale(LC_ALL, "C"); }
};

// Why alone, for a message that says what failed itself: never in the
// words of a file's save.
TEST_P(FailureReasons, SayOnlyWhy) {
  try {
    GetParam().fail();
    FAIL() << "nothing thrown";
  } catch (const std::exception& failure) {
    EXPECT_EQ(FailureReason(failure), GetParam().text);
  }
}

// An errno alone gives just the system's words: "runs" with ENOTDIR becomes "Not a directory",
// without the path. A failure with neither errno nor Why falls back to its full text, as
// EFChangedError does.
INSTANTIATE_TEST_SUITE_P(
    Rows, FailureReasons,
    ::testing::Values(
        TextRow{"SystemsReason", [] { throw EFCreateError("runs", ENOTDIR); }, "Not a directory"},
        TextRow{"StateFolderAnotherUsers",
                [] { throw Explained(EFCreateError("runs"), Why::StateFolderNotOwn, "/s/okikae"); },
                "the state folder '/s/okikae' is another user's"},
        TextRow{"StateFolderUnusableAndWhy",
                [] {
                  // Two sources meet in one text: the folder comes from the last argument of
                  // Explained, "Permission denied" from the EACCES inside the exception. The path
                  // "runs" must not appear.
                  throw Explained(EFCreateError("runs", EACCES), Why::StateFolderUnusable,
                                  "/s/okikae");
                },
                "the state folder '/s/okikae' cannot be used: Permission denied"},
        TextRow{"NoStateFolder",
                [] { throw Explained(EFCreateError("/runs"), Why::NoStateFolder); },
                "no state folder is known (set XDG_STATE_HOME or HOME)"},
        TextRow{"NothingMoreToSay", [] { throw EFChangedError("a.txt"); },
                "file 'a.txt' changed since it was loaded; nothing was written to it"},
        TextRow{"OutOfMemory", [] { throw std::bad_alloc(); }, "out of memory"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace okikae::messages
