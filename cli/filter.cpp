#include "cli/filter.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>

#include "cli/command.h"
#include "failures/failures.h"
#include "files/file_sink.h"
#include "files/old_bytes.h"
#include "text/process_text_model.h"
#include "text/replacement_stream.h"

namespace okikae::cli {

namespace {

// One read of standard input into `buffer`: the bytes read, 0 at its end.
// A terminal is read too, line by line as it gives them.
std::size_t ReadSome(const PieceBuffer& buffer) {
  for (;;) {
    const ssize_t got = ::read(STDIN_FILENO, buffer.Data(), buffer.Size());
    if (got >= 0) return static_cast<std::size_t>(got);
    if (errno != EINTR)
      throw EFReadError(kStandardInputName, EFReadError::Reason::ShortRead, errno);
  }
}

// Feeds standard input to `stream` piece by piece, writing into `out`.
// `input_waits` is called after a read that did not fill the buffer: the
// input had no more ready, so whatever is gathered should go on to whoever
// reads the output rather than wait for more.
void StreamStandardInput(ReplacementStream& stream, TextSink& out,
                         const std::function<void()>& input_waits) {
  const PieceBuffer buffer;
  for (;;) {
    const std::size_t got = ReadSome(buffer);
    if (got == 0) break;
    // Refused as a file holding one is; the pieces before it are written.
    if (std::memchr(buffer.Data(), '\0', got) != nullptr)
      throw EFReadError(kStandardInputName, EFReadError::Reason::HoldsNul);
    stream.Feed(TextView(buffer.Data(), got), out);
    if (got < buffer.Size()) input_waits();
  }
  stream.Finish(out);
}

// Output appended to the very file the input reads would be read again,
// and again, until the disk is full (`okikae-cli - < f >> f`): refused, as
// cat refuses it. Only two regular files can be the same: /dev/null, a
// terminal or a pipe on both sides is no loop.
void RefuseOutputIntoInput() {
  struct stat in {};
  struct stat out {};
  if (::fstat(STDIN_FILENO, &in) != 0 || ::fstat(STDOUT_FILENO, &out) != 0) return;
  if (S_ISREG(in.st_mode) && S_ISREG(out.st_mode) && in.st_dev == out.st_dev &&
      in.st_ino == out.st_ino)
    throw Explained(EFOpenError(kStandardInputName), Why::InputIsOutput);
}

// The text goes to standard output where it stands, whatever it is.
void WriteToStandardOutput(ReplacementStream& stream) {
  RefuseOutputIntoInput();
  FileSink out = FileSink::AtOwnOffset(STDOUT_FILENO);
  try {
    StreamStandardInput(stream, out, [&out] { out.Flush(); });
    out.Flush();
  } catch (const SinkWriteFailed& failed) {
    throw EWriteError({}, failed.error);
  }
}

}  // namespace

void RunFilter(const Options& options, RunObserver& observer) {
  const CommandTexts texts = PrepareCommand(options);
  ReplacementStream stream(ProcessTextModel(), texts.search, texts.replacement);
  if (options.dry_run) {
    CountingSink nowhere;
    TextSink* shown = observer.DryRunContent(kStandardInputName);
    StreamStandardInput(stream, shown ? *shown : nowhere, [] {});
  } else {
    WriteToStandardOutput(stream);
  }
  FileOutcome outcome;
  outcome.path = kStandardInputName;
  outcome.replacements = stream.Occurrences();
  outcome.line_breaks_changed = stream.LineBreaksChanged();
  outcome.line_breaks_changed_count = stream.LineBreaksChangedCount();
  outcome.content_changed = stream.ContentChanged();
  observer.FileReplaced(outcome);
}

}  // namespace okikae::cli
