#include "messages/failure_text.h"

#include <cstring>

#include "failures/failures.h"
#include "messages/catalogue.h"
#include "messages/shell_quote.h"

namespace okikae::messages {

namespace {

const char* ReadRefusal(EFReadError::Reason reason) {
  switch (reason) {
    case EFReadError::Reason::HoldsNul: return Tr("cannot read file %s: it holds a NUL byte");
    case EFReadError::Reason::TooLarge: return Tr("cannot read file %s: it is 2 GiB or larger");
    case EFReadError::Reason::ShortRead: return Tr("cannot read file %s to its end");
  }
  return Tr("cannot read file %s");
}

// The message without the system's reason; nullptr for a failure that names
// no path and has no message of the command line's own.
const char* MessageOf(const Exception& failure) {
  if (dynamic_cast<const EFOpenError*>(&failure)) return Tr("cannot open file %s");
  if (dynamic_cast<const EFCreateError*>(&failure)) return Tr("cannot create file %s");
  if (dynamic_cast<const EFChangedError*>(&failure))
    return Tr("file %s changed since it was loaded; nothing was written to it");
  if (auto* read = dynamic_cast<const EFReadError*>(&failure)) return ReadRefusal(read->Why());
  if (dynamic_cast<const EBackupError*>(&failure)) return Tr("cannot create backup %s");
  if (dynamic_cast<const EWriteError*>(&failure))
    return failure.Path().empty() ? Tr("write error") : Tr("cannot write file %s");
  if (dynamic_cast<const EBoxCapacityError*>(&failure))
    return Tr("the text is larger than a text box can hold");
  if (dynamic_cast<const EOutOfResources*>(&failure)) return Tr("cannot add an entry to the list");
  if (!failure.Path().empty()) return Tr("cannot rewrite file %s");
  return nullptr;
}

// What the reason a failure carries says, with its file and the second
// path it names; nullptr for a failure whose message says enough.
const char* ExplanationOf(Why why) {
  switch (why) {
    case Why::Unspecified: return nullptr;
    case Why::IsFifo: return Tr("cannot open file %s: it is a FIFO, not a regular file");
    case Why::IsSocket: return Tr("cannot open file %s: it is a socket, not a regular file");
    case Why::IsDevice: return Tr("cannot open file %s: it is a device, not a regular file");
    case Why::FolderNotFound:
      return Tr("cannot open file %s: the folder that holds it could not be found again");
    case Why::InUse: return Tr("cannot rewrite file %s in place: another program has it open");
    case Why::WrittenMeanwhile:
      return Tr("another program wrote to file %s, or opened it to write, while it was "
                "rewritten in place; its old content is kept in %s");
    case Why::CopyKept:
      return Tr("cannot write file %s nor put its old content back; the old content is kept "
                "in %s");
    case Why::LeftoverCopy:
      return Tr("file %s was left unfinished by an earlier run; its old content is in %s: "
                "copy it back over the file, or remove it, then run again");
    case Why::StateFolderNotOwn:
      return Tr("cannot save file %s in place: the state folder %s is another user's");
    case Why::StateFolderOpen:
      return Tr("cannot save file %s in place: the state folder %s is open to other users "
                "(make it yours alone: chmod 700)");
    case Why::StateFolderNotFolder:
      return Tr("cannot save file %s in place: the state folder %s is a link or a file, "
                "not a folder");
    case Why::StateFolderUnusable:
      return Tr("cannot save file %s in place: the state folder %s cannot hold a copy of it");
    case Why::NoStateFolder:
      return Tr("cannot save file %s in place: no state folder is known (set XDG_STATE_HOME "
                "or HOME)");
    case Why::OldFileLeft:
      return Tr("file %s was saved, but its old content could not be removed and is left "
                "beside it as %s");
    case Why::CopyLeft:
      return Tr("file %s was saved, but the copy of its old content could not be removed: "
                "remove %s");
  }
  return nullptr;
}

std::string WithReason(std::string text, int error_number) {
  if (error_number != 0) text += std::string(": ") + std::strerror(error_number);
  return text;
}

}  // namespace

std::string FailureText(const std::exception& failure) {
  if (IsOutOfMemory(failure)) return Tr("out of memory");
  const auto* own = dynamic_cast<const Exception*>(&failure);
  if (own == nullptr) return FixedMessageOf(failure);
  // The one message that names two files.
  if (auto* overlap = dynamic_cast<const EBackupOverlapError*>(own)) {
    return Format(Tr("the backup of file %s would replace the listed file %s"),
                  {ShellQuote(overlap->Path()), ShellQuote(overlap->OtherPath())});
  }
  if (const char* explained = ExplanationOf(own->Reason())) {
    return WithReason(Format(explained, {ShellQuote(own->Path()), ShellQuote(own->Other())}),
                      own->ErrorNumber());
  }
  const char* message = MessageOf(*own);
  if (message == nullptr) return WithReason(own->Message(), own->ErrorNumber());
  return WithReason(Format(message, {ShellQuote(own->Path())}), own->ErrorNumber());
}

}  // namespace okikae::messages
