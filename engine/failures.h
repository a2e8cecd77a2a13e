#pragma once
// The failures of a run. Each class has a fixed message; where it holds %s,
// the path stands there exactly as listed. Messages are UTF-8 text with the
// path's bytes as the file system has them.
#include <exception>
#include <string>
#include <string_view>

namespace okikae {

class Exception : public std::exception {
 public:
  explicit Exception(std::string message) : message_(std::move(message)) {}
  const char* what() const noexcept override { return message_.c_str(); }
  const std::string& Message() const noexcept { return message_; }

 private:
  std::string message_;
};

class EStreamError : public Exception { using Exception::Exception; };
class EFilerError : public EStreamError { using EStreamError::EStreamError; };
class EInvalidOperation : public Exception { using Exception::Exception; };
class EHeapException : public Exception { using Exception::Exception; };

// "ファイル %s は開けません"
class EFOpenError : public EStreamError {
 public:
  explicit EFOpenError(std::string_view path);
};

// "ファイル %s を作成できません"
class EFCreateError : public EStreamError {
 public:
  explicit EFCreateError(std::string_view path);
};

// "ストリームへの書き込みエラー"
class EWriteError : public EFilerError {
 public:
  EWriteError();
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
  EFReadError(std::string_view path, Reason reason);
};

// A readable file whose backup could not be made; names the backup's path.
class EBackupError : public EStreamError {
 public:
  EBackupError(std::string_view backup_path, int error_number);
};

// Fills %s of a fixed message with the path.
std::string FormatWithPath(std::string_view message, std::string_view path);

}  // namespace okikae
