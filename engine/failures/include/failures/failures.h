#pragma once
// The failures of a run. A failure says which failure it is (its kind), the
// file it is about as listed, the system's error number where a system call
// refused, and, where there is more to say, a reason and the second path
// that reason names. It holds no words: both programs take their texts for
// a kind from messages/failure_catalogue.h.
#include <exception>
#include <new>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

namespace okikae {

// Which failure it is; each class below throws one kind (EFReadError one of
// three, by its reason).
enum class FailureKind {
  Open,            // EFOpenError
  Create,          // EFCreateError
  Changed,         // EFChangedError
  Write,           // EWriteError; the path may be unknown
  ReadHoldsNul,    // EFReadError
  ReadTooLarge,    // EFReadError
  ReadShort,       // EFReadError
  Backup,          // EBackupError; the path is the backup's
  BackupOverlap,   // EBackupOverlapError; Other() is the listed file
  TextTooLarge,    // ETextTooLargeError
  OutOfMemory,     // EOutOfMemory
  OutOfResources,  // EOutOfResources
};

// Every kind, for tables that must cover them all.
inline constexpr FailureKind kFailureKinds[] = {
    FailureKind::Open,          FailureKind::Create,        FailureKind::Changed,
    FailureKind::Write,         FailureKind::ReadHoldsNul,  FailureKind::ReadTooLarge,
    FailureKind::ReadShort,     FailureKind::Backup,        FailureKind::BackupOverlap,
    FailureKind::TextTooLarge,   FailureKind::OutOfMemory,   FailureKind::OutOfResources,
};

// What a failure's message may say beyond the system's error number (the
// command line says it; a fixed text says only what the kind says).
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
  LeftoverCopyChanged,     // the same, the file changed since; Other(): the copy
  LeftoverCopyUnrecorded,  // a copy that cannot tell whether it is this file's; Other(): it
  StateFolderNotOwn,  // Other(), here and below: the state folder
  StateFolderOpen,    // group or others may use it
  StateFolderNotFolder,
  StateFolderUnusable,  // the system's error number says why
  NoStateFolder,        // no home folder is known
  OldFileLeft,  // saved; Other(): the old file's leftover name beside it
  CopyLeft,     // saved in place; Other(): the recovery copy that stayed
  CopyPathLeft,  // saved in place; Other(): the file beside the copy that named it
  JournalUnwritable,  // the run's journal could not be written; Other(): the journal
  NotFlushed,         // the file system holding Path() (a folder) lost what was written to it
  ChangedSinceRun,    // an undo: the file is no longer what the run wrote; Other(): the run
  NotKept,            // an undo: the run kept no old content of the file; Other(): the run
  AlreadyUndone,      // an undo: the file was put back already; Other(): the run that did it
  RunInUse,           // an undo: the run is still going on; Other(): the run
  ReadOnly,           // the file's mode lets nobody write it
  NotReplaceable,     // a file of the kernel's own (on /proc, /sys, ...): no new file replaces it
  ListLineHoldsNul,   // a list of paths read one a line holds a NUL byte: made to be read NUL-separated
  ListEntryEmpty,     // a NUL-separated list of paths holds an empty one
  ListEntryTooLong,   // an entry of a list of paths is longer than any path (PATH_MAX)
  InputIsOutput,      // standard output is the very file standard input reads
  SearchTextFile,       // the listed file is the one the search text was read from
  ReplacementTextFile,  // the listed file is the one the replacement text was read from
  KeptOldContents,      // the listed file lies where old contents are kept; Other(): that folder
  NoFullPath,  // the journal cannot tell the file's full path (the system's error number: why)
};

class Exception : public std::exception {
 public:
  explicit Exception(FailureKind kind, std::string_view path = {}, int error_number = 0,
                     std::string_view other = {})
      : kind_(kind), path_(path), error_number_(error_number), other_(other) {}
  // The class's name, for a log: no text for users.
  const char* what() const noexcept override;
  FailureKind Kind() const noexcept { return kind_; }
  // The file the failure is about, as listed; empty when none.
  const std::string& Path() const noexcept { return path_; }
  // The errno of the system call that refused; 0 when none did.
  int ErrorNumber() const noexcept { return error_number_; }
  Why Reason() const noexcept { return why_; }
  // A second path the failure names (a copy, a folder, a listed file); empty when none.
  const std::string& Other() const noexcept { return other_; }
  void Explain(Why why, std::string_view other = {}) {
    why_ = why;
    other_ = other;
  }

 private:
  FailureKind kind_;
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

// The file cannot be opened for reading.
class EFOpenError : public EStreamError {
 public:
  explicit EFOpenError(std::string_view path, int error_number = 0)
      : EStreamError(FailureKind::Open, path, error_number) {}
};

// The file may not be written, or its new content has no place.
class EFCreateError : public EStreamError {
 public:
  explicit EFCreateError(std::string_view path, int error_number = 0)
      : EStreamError(FailureKind::Create, path, error_number) {}
};

// The file was changed, replaced or removed between its load and its save;
// nothing was written.
class EFChangedError : public EStreamError {
 public:
  explicit EFChangedError(std::string_view path, int error_number = 0)
      : EStreamError(FailureKind::Changed, path, error_number) {}
};

// Writing failed; the path, where known, is kept but not in the fixed text.
class EWriteError : public EFilerError {
 public:
  EWriteError() : EFilerError(FailureKind::Write) {}
  explicit EWriteError(std::string_view path, int error_number = 0)
      : EFilerError(FailureKind::Write, path, error_number) {}
};

// A text larger than what was to hold it takes: thrown by a run's observer
// that holds texts whole, or for a pattern beyond the largest text.
class ETextTooLargeError : public EInvalidOperation {
 public:
  ETextTooLargeError() : EInvalidOperation(FailureKind::TextTooLarge) {}
};

class EOutOfMemory : public EHeapException {
 public:
  EOutOfMemory() : EHeapException(FailureKind::OutOfMemory) {}
};

// The file list refused an entry.
class EOutOfResources : public Exception {
 public:
  EOutOfResources() : Exception(FailureKind::OutOfResources) {}
};

// A file that is no text a run can hold whole: it holds a NUL byte, is 2 GiB
// or larger, or could not be read to its end. Refused before its text is
// handed on and before anything is written.
class EFReadError : public EStreamError {
 public:
  enum class Reason { HoldsNul, TooLarge, ShortRead };
  EFReadError(std::string_view path, Reason reason, int error_number = 0);
  Reason Why() const noexcept;
};

// A readable file whose backup could not be made; names the backup's path.
class EBackupError : public EStreamError {
 public:
  EBackupError(std::string_view backup_path, int error_number)
      : EStreamError(FailureKind::Backup, backup_path, error_number) {}
};

// With backups on, the backup path of an entry is itself an entry, or names
// the same file as one, so making that backup would replace a listed file
// before it is read. Names the entry, then the other entry.
class EBackupOverlapError : public EStreamError {
 public:
  EBackupOverlapError(std::string_view entry, std::string_view other_entry)
      : EStreamError(FailureKind::BackupOverlap, entry, 0, other_entry) {}
  // The listed file that the backup of Path() would replace.
  const std::string& OtherPath() const noexcept { return Other(); }
};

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

}  // namespace okikae
