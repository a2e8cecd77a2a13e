/*
 * Maps failure kinds to class names for logs, and read reasons to kinds and back. EFReadError
 * stores no reason of its own: its constructor folds the reason into the kind and Why() unfolds
 * it, so those two switches must stay inverse.
 */
#include "failures/failures.h"

namespace okikae {

const char* Exception::what() const noexcept {
  switch (kind_) {
    case FailureKind::Open: return "EFOpenError";
    case FailureKind::Create: return "EFCreateError";
    case FailureKind::Changed: return "EFChangedError";
    case FailureKind::Write: return "EWriteError";
    case FailureKind::ReadHoldsNul:
    case FailureKind::ReadTooLarge:
    case FailureKind::ReadShort: return "EFReadError";
    case FailureKind::Backup: return "EBackupError";
    case FailureKind::BackupOverlap: return "EBackupOverlapError";
    case FailureKind::TextTooLarge: return "ETextTooLargeError";
    case FailureKind::OutOfMemory: return "EOutOfMemory";
    case FailureKind::OutOfResources: return "EOutOfResources";
  }
  // Reached only if kind_ holds no named enumerator; without a default label, compilers can warn
  // about a kind left out above.
  return "okikae::Exception";
}

// Casting pointers gives null on a mismatch instead of throwing, which suits noexcept.
bool IsOutOfMemory(const std::exception& failure) noexcept {
  return dynamic_cast<const EOutOfMemory*>(&failure) != nullptr ||
         dynamic_cast<const std::bad_alloc*>(&failure) != nullptr ||
         dynamic_cast<const std::length_error*>(&failure) != nullptr;
}

static FailureKind KindOfRefusal(EFReadError::Reason reason) {
  switch (reason) {
    case EFReadError::Reason::HoldsNul: return FailureKind::ReadHoldsNul;
    case EFReadError::Reason::TooLarge: return FailureKind::ReadTooLarge;
    case EFReadError::Reason::ShortRead: return FailureKind::ReadShort;
  }
  return FailureKind::ReadShort;
}

EFReadError::EFReadError(std::string_view path, Reason reason, int error_number)
    : EStreamError(KindOfRefusal(reason), path, error_number) {}

EFReadError::Reason EFReadError::Why() const noexcept {
  switch (Kind()) {
    case FailureKind::ReadHoldsNul: return Reason::HoldsNul;
    case FailureKind::ReadTooLarge: return Reason::TooLarge;
    // ReadShort lands here; the constructor produces no kind beyond the three read ones.
    default: return Reason::ShortRead;
  }
}

}  // namespace okikae
