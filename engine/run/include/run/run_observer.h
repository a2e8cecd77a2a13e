#pragma once
// What a batch run tells the program that asked for it, as it happens, from
// the thread that called the run. A program shows what it likes of it; an
// observer that throws from FileLoaded or FileReplaced refuses that file
// before anything of it is written, and the run ends with that failure.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "text/text.h"
#include "text/text_sink.h"

namespace okikae {

// What a run did, or in a dry run would do, to one file.
struct FileOutcome {
  std::string_view path;
  std::size_t replacements = 0;
  bool line_breaks_changed = false;  // the file had a line break other than CR LF
  std::uint64_t line_breaks_changed_count = 0;  // how many were made CR LF
  bool content_changed = false;      // the saved bytes differ from the loaded ones
};

// How far a run has come, told after each file.
struct RunProgress {
  std::size_t files_done = 0;
  // How many files are listed; unknown for a list read as the run goes.
  std::optional<std::size_t> files_total;
  std::uint64_t bytes_written = 0;  // what the saves wrote so far; 0 in a dry run
  // The files' bytes read so far; in a run that streams, with those read of
  // the file at hand.
  std::uint64_t bytes_read = 0;
};

class RunObserver {
 public:
  virtual ~RunObserver() = default;
  // In a run that holds whole texts only: the file at `path` was read
  // whole, its line breaks made CR LF, and then its text with every match
  // replaced.
  virtual void FileLoaded(const std::string& /*path*/, const Text& /*text*/) {}
  virtual void TextReplaced(const Text& /*result*/) {}
  // In a dry run that streams, before the file at `path` is replaced: a
  // sink that is to hear the new content as it is made, each replaced run
  // of occurrences told as such (TextSink::AppendReplaced), the rest being
  // the file's text with its line breaks made CR LF; null for none. Finish
  // is told with FileReplaced.
  virtual TextSink* DryRunContent(const std::string& /*path*/) { return nullptr; }
  // What replacing did to the file: in a run that streams, its new content
  // is made (on the disk, not yet in the file's place) when this is told.
  virtual void FileReplaced(const FileOutcome& /*outcome*/) {}
  // In a real run that streams, after FileReplaced for a file whose content
  // changes, once its save is ready and before it is put in place: a sink
  // that is to hear the new content as DryRunContent's does, made once more
  // from the old content, which the file still holds; null for none. What
  // it heard is the file's content once FileSaved is told; a failure before
  // that leaves the file as it was.
  virtual TextSink* ContentToBeSaved(const std::string& /*path*/) { return nullptr; }
  // In a run that streams, after each piece read of a large file.
  virtual void FileProgress(const RunProgress& /*progress*/) {}
  // The result is the file's content now (never in a dry run).
  virtual void FileSaved(const std::string& /*path*/) {}
  virtual void FileDone(const RunProgress& /*progress*/) {}
  // Every file was rewritten and is on the disk (never in a dry run, never
  // after a failure).
  virtual void RunFinished() {}
};

}  // namespace okikae
