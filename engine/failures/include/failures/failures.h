#pragma once
// The failures of a run. Each class has a fixed message; where it holds %s,
// the path stands there exactly as listed. Messages are UTF-8 text with the
// path's bytes as the file system has them. A failure about a file also
// keeps the path and, where a system call refused, its error number, so that
// the command line can say the same in the user's own language.
#include <exception>
#include <new>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

namespace okikae {

// What the command line says of a failure beyond the system's error number
// (the window shows the fixed message alone).
enum class Why {
  Unspecified,
  IsFifo,          // refused before anything could open it
  IsSocket,
  IsDevice,
  FolderNotFound,  // the opened file's folder no longer holds it under its name
  InUse,           // another program has the file open: no in-place write can be guarded
  WrittenMeanwhile,   // another program wrote, or tried to, during an in-place write;
                      // Other(): the recovery copy that holds the old content
  CopyKept,           // the old content could not be put back; Other(): the copy holding it
  LeftoverCopy,       // Other(): a recovery copy of an unfinished save of this file
  StateFolderNotOwn,  // Other(), here and below: the state folder
  StateFolderOpen,    // group or others may use it
  StateFolderNotFolder,
  StateFolderUnusable,  // the system's error number says why
  NoStateFolder,        // no home folder is known
  OldFileLeft,  // saved; Other(): the old file's leftover name beside it
  CopyLeft,     // saved in place; Other(): the recovery copy that stayed
};

class Exception : public std::exception {
 public:
  explicit Exception(std::string message) : message_(std::move(message)) {}
  Exception(std::string message, std::string_view path, int error_number)
      : message_(std::move(message)), path_(path), error_number_(error_number) {}
  const char* what() const noexcept override { return message_.c_str(); }
  const std::string& Message() const noexcept { return message_; }
  // The file the failure is about, as listed; empty when none.
  const std::string& Path() const noexcept { return path_; }
  // The errno of the system call that refused; 0 when none did.
  int ErrorNumber() const noexcept { return error_number_; }
  Why Reason() const noexcept { return why_; }
  // A second path the reason names (a copy, a folder); empty when none.
  const std::string& Other() const noexcept { return other_; }
  void Explain(Why why, std::string_view other = {}) {
    why_ = why;
    other_ = other;
  }

 private:
  std::string message_;
  std::string path_;
  int error_number_ = 0;
  Why why_ = Why::Unspecified;
  std::string other_;
};

// `failure` with its reason, to be thrown: throw Explained(EFOpenError(p), Why::IsFifo).
template <class Failure>
Failure Explained(Failure failure, Why why, std::string_view other = {}) {
  failure.Explain(why, other);
  return failure;
}

class EStreamError : public Exception { using Exception::Exception; };
class EFilerError : public EStreamError { using EStreamError::EStreamError; };
class EInvalidOperation : public Exception { using Exception::Exception; };
class EHeapException : public Exception { using Exception::Exception; };

// "ファイル %s は開けません"
class EFOpenError : public EStreamError {
 public:
  explicit EFOpenError(std::string_view path, int error_number = 0);
};

// "ファイル %s を作成できません"
class EFCreateError : public EStreamError {
 public:
  explicit EFCreateError(std::string_view path, int error_number = 0);
};

// "ファイル %s は読み込み後に変更されました": the file was changed, replaced
// or removed between its load and its save; nothing was written.
class EFChangedError : public EStreamError {
 public:
  explicit EFChangedError(std::string_view path, int error_number = 0);
};

// "ストリームへの書き込みエラー"; the path, where known, is not in the message.
class EWriteError : public EFilerError {
 public:
  EWriteError();
  explicit EWriteError(std::string_view path, int error_number = 0);
};

// "文字列の大きさが メモ の制限を越えました": a text too large for a box.
class EBoxCapacityError : public EInvalidOperation {
 public:
  EBoxCapacityError();
};

// "メモリが足りません"
class EOutOfMemory : public EHeapException {
 public:
  EOutOfMemory();
};

// "行を挿入できません": the file list refused an entry.
class EOutOfResources : public Exception {
 public:
  EOutOfResources();
};

// A file that is no text the boxes can hold whole: it holds a NUL byte, is
// 2 GiB or larger, or could not be read to its end. Refused before any box
// changes and before anything is written.
class EFReadError : public EStreamError {
 public:
  enum class Reason { HoldsNul, TooLarge, ShortRead };
  EFReadError(std::string_view path, Reason reason, int error_number = 0);
  Reason Why() const noexcept { return reason_; }

 private:
  Reason reason_;
};

// A readable file whose backup could not be made; names the backup's path.
class EBackupError : public EStreamError {
 public:
  EBackupError(std::string_view backup_path, int error_number);
};

// "ファイル %s のバックアップは一覧のファイル %s と同じファイルです": with
// backups on, the backup path of an entry is itself an entry, or names the
// same file as one, so making that backup would replace a listed file before
// it is read. Names the entry, then the other entry.
class EBackupOverlapError : public EStreamError {
 public:
  EBackupOverlapError(std::string_view entry, std::string_view other_entry);
  // The listed file that the backup of Path() would replace.
  const std::string& OtherPath() const noexcept { return other_path_; }

 private:
  std::string other_path_;
};

// Fills %s of a fixed message with the path.
std::string FormatWithPath(std::string_view message, std::string_view path);

// Runs `work` and returns what it returns. The standard library's ways of
// running out of memory, std::bad_alloc and std::length_error (a string asked
// to grow past what it can hold), leave it as EOutOfMemory, so that a caller
// meets only the failures above.
template <class Work>
decltype(auto) OutOfMemoryAsFailure(Work&& work) {
  try {
    return std::forward<Work>(work)();
  } catch (const std::bad_alloc&) {
    throw EOutOfMemory();
  } catch (const std::length_error&) {
    throw EOutOfMemory();
  }
}

// Whether a failure means memory ran out: EOutOfMemory, or one of the standard
// library's failures OutOfMemoryAsFailure turns into it.
bool IsOutOfMemory(const std::exception& failure) noexcept;

// A failure's fixed message, as the window shows it: the message of one of
// the failures above (running out of memory's, however it was thrown), else
// what() of any other exception.
std::string FixedMessageOf(const std::exception& failure);

}  // namespace okikae
