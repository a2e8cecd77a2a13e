// A failure says which failure it is and keeps the path and the system's
// error number; the fixed message made from them with the words of
// messages/ stays exactly as it was.
#include <cerrno>
#include <functional>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "failures/failures.h"
#include "messages/failure_text.h"
#include "testsupport/named_rows.h"

namespace okikae {
namespace {

using test_support::PrintTo;

struct DetailRow {
  const char* name;
  std::function<Exception()> make;
  FailureKind kind;
  std::string message;  // FixedMessageOf
  std::string path;
  int error_number;
};

class FailureDetails : public testing::TestWithParam<DetailRow> {};

TEST_P(FailureDetails, KeepKindPathAndErrorNumberForTheFixedMessage) {
  const Exception failure = GetParam().make();
  EXPECT_EQ(failure.Kind(), GetParam().kind);
  EXPECT_EQ(messages::FixedMessageOf(failure), GetParam().message);
  EXPECT_EQ(failure.Path(), GetParam().path);
  EXPECT_EQ(failure.ErrorNumber(), GetParam().error_number);
}

// what() is for a log that catches anything: the failure's class, no words
// for users and no path.
TEST_P(FailureDetails, SayNoMoreThanTheirClassInWhat) {
  const std::string what = GetParam().make().what();
  EXPECT_TRUE(what.starts_with("E")) << what;
  EXPECT_EQ(what.find(' '), std::string::npos) << what;
  for (const char c : what) EXPECT_LT(static_cast<unsigned char>(c), 0x80) << what;
}

INSTANTIATE_TEST_SUITE_P(
    Failures, FailureDetails,
    testing::Values(
        DetailRow{"OpenWithoutReason", [] { return EFOpenError("a.txt"); }, FailureKind::Open,
                  "ファイル a.txt は開けません", "a.txt", 0},
        DetailRow{"OpenWithReason", [] { return EFOpenError("dir/b\r.txt", ENOENT); }, FailureKind::Open,
                  "ファイル dir/b\r.txt は開けません", "dir/b\r.txt", ENOENT},
        DetailRow{"CreateWithReason", [] { return EFCreateError("c.txt", EACCES); }, FailureKind::Create,
                  "ファイル c.txt を作成できません", "c.txt", EACCES},
        DetailRow{"WriteWithoutPath", [] { return EWriteError(); }, FailureKind::Write,
                  "ストリームへの書き込みエラー", "", 0},
        DetailRow{"WriteWithPath", [] { return EWriteError("d.txt", ENOSPC); }, FailureKind::Write,
                  "ストリームへの書き込みエラー", "d.txt", ENOSPC},
        DetailRow{"ShortRead",
                  [] { return EFReadError("e.txt", EFReadError::Reason::ShortRead, EIO); },
                  FailureKind::ReadShort, "ファイル e.txt を最後まで読み込めません", "e.txt", EIO},
        DetailRow{"HoldsNul",
                  [] { return EFReadError("f.txt", EFReadError::Reason::HoldsNul); },
                  FailureKind::ReadHoldsNul, "ファイル f.txt は NUL バイトを含むため読み込めません", "f.txt", 0},
        DetailRow{"OutOfMemory", [] { return EOutOfMemory(); }, FailureKind::OutOfMemory,
                  "メモリが足りません", "", 0}),
    test_support::RowName());

TEST(FailureDetails, ReadRefusalKeepsItsReason) {
  EXPECT_EQ(EFReadError("a", EFReadError::Reason::TooLarge).Why(), EFReadError::Reason::TooLarge);
  EXPECT_EQ(EFReadError("a", EFReadError::Reason::HoldsNul).Why(), EFReadError::Reason::HoldsNul);
  EXPECT_EQ(EFReadError("a", EFReadError::Reason::ShortRead).Why(), EFReadError::Reason::ShortRead);
}

// Whatever a piece of work throws, its caller meets the failures above: the
// standard library's ways of running out of memory arrive as EOutOfMemory,
// everything else as it was thrown.
struct ThrownRow {
  const char* name;
  std::function<void()> work;
  bool out_of_memory;  // arrives as EOutOfMemory
  std::string message;  // FixedMessageOf what arrives
};

class OutOfMemoryAsFailureRows : public testing::TestWithParam<ThrownRow> {};

TEST_P(OutOfMemoryAsFailureRows, PassesOnlyTheEnginesFailures) {
  try {
    OutOfMemoryAsFailure(GetParam().work);
    FAIL() << "nothing thrown";
  } catch (const std::exception& failure) {
    EXPECT_EQ(dynamic_cast<const EOutOfMemory*>(&failure) != nullptr, GetParam().out_of_memory);
    EXPECT_EQ(IsOutOfMemory(failure), GetParam().out_of_memory);
    EXPECT_EQ(messages::FixedMessageOf(failure), GetParam().message);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Thrown, OutOfMemoryAsFailureRows,
    testing::Values(
        ThrownRow{"BadAlloc", [] { throw std::bad_alloc(); }, true, "メモリが足りません"},
        ThrownRow{"LengthError", [] { std::string().reserve(std::string().max_size() + 1); },
                  true, "メモリが足りません"},
        ThrownRow{"OwnOutOfMemory", [] { throw EOutOfMemory(); }, true, "メモリが足りません"},
        ThrownRow{"OwnFailure", [] { throw EFOpenError("a.txt", ENOENT); }, false,
                  "ファイル a.txt は開けません"},
        ThrownRow{"OtherException", [] { throw std::runtime_error("odd"); }, false, "odd"}),
    test_support::RowName());

TEST(OutOfMemoryAsFailure, ReturnsWhatTheWorkReturns) {
  std::vector<int> moved_in{1, 2, 3};
  const std::vector<int> out = OutOfMemoryAsFailure([&] { return std::move(moved_in); });
  EXPECT_EQ(out, (std::vector<int>{1, 2, 3}));
}

}  // namespace
}  // namespace okikae
