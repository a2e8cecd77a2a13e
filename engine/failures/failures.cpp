#include "failures/failures.h"

#include "failures/system_error_text.h"

namespace okikae {

std::string FormatWithPath(std::string_view message, std::string_view path) {
  std::string out(message);
  if (auto at = out.find("%s"); at != std::string::npos) out.replace(at, 2, path);
  return out;
}

bool IsOutOfMemory(const std::exception& failure) noexcept {
  return dynamic_cast<const EOutOfMemory*>(&failure) != nullptr ||
         dynamic_cast<const std::bad_alloc*>(&failure) != nullptr ||
         dynamic_cast<const std::length_error*>(&failure) != nullptr;
}

std::string FixedMessageOf(const std::exception& failure) {
  if (IsOutOfMemory(failure)) return EOutOfMemory().Message();
  if (const auto* own = dynamic_cast<const Exception*>(&failure)) return own->Message();
  return failure.what();
}

EFOpenError::EFOpenError(std::string_view path, int error_number)
    : EStreamError(FormatWithPath("ファイル %s は開けません", path), path, error_number) {}

EFCreateError::EFCreateError(std::string_view path, int error_number)
    : EStreamError(FormatWithPath("ファイル %s を作成できません", path), path, error_number) {}

EFChangedError::EFChangedError(std::string_view path, int error_number)
    : EStreamError(FormatWithPath("ファイル %s は読み込み後に変更されました", path), path,
                   error_number) {}

EWriteError::EWriteError() : EFilerError("ストリームへの書き込みエラー") {}

EWriteError::EWriteError(std::string_view path, int error_number)
    : EFilerError("ストリームへの書き込みエラー", path, error_number) {}

EBoxCapacityError::EBoxCapacityError()
    : EInvalidOperation("文字列の大きさが メモ の制限を越えました") {}

EOutOfMemory::EOutOfMemory() : EHeapException("メモリが足りません") {}

EOutOfResources::EOutOfResources() : Exception("行を挿入できません") {}

static const char* ReadRefusal(EFReadError::Reason reason) {
  switch (reason) {
    case EFReadError::Reason::HoldsNul:
      return "ファイル %s は NUL バイトを含むため読み込めません";
    case EFReadError::Reason::TooLarge:
      return "ファイル %s は 2 GiB 以上あるため読み込めません";
    case EFReadError::Reason::ShortRead:
      return "ファイル %s を最後まで読み込めません";
  }
  return "ファイル %s は読み込めません";
}

EFReadError::EFReadError(std::string_view path, Reason reason, int error_number)
    : EStreamError(FormatWithPath(ReadRefusal(reason), path), path, error_number),
      reason_(reason) {}

EBackupError::EBackupError(std::string_view backup_path, int error_number)
    : EStreamError(FormatWithPath("バックアップ %s を作成できません", backup_path) +
                       " (" + SystemErrorText(error_number) + ")",
                   backup_path, error_number) {}

// Each path fills its own %s: a path that holds "%s" itself stays as it is.
static std::string FormatWithTwoPaths(std::string_view message, std::string_view first,
                                      std::string_view second) {
  const std::size_t at = message.find("%s");
  return std::string(message.substr(0, at)) + std::string(first) +
         FormatWithPath(message.substr(at + 2), second);
}

EBackupOverlapError::EBackupOverlapError(std::string_view entry, std::string_view other_entry)
    : EStreamError(FormatWithTwoPaths("ファイル %s のバックアップは一覧のファイル %s と同じファイルです",
                                      entry, other_entry),
                   entry, 0),
      other_path_(other_entry) {}

}  // namespace okikae
