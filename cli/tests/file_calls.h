// Which of a run's calls are made for one listed file (the fault shim's
// OKIKAE_SHIM_FILE): the same calls whichever worker makes the file ready,
// where a thread's own numbering changes with the share each worker takes.
//
// A call is the file's when it names a path whose last part holds one of
// the file's names (the file, its new content's temporary name; a link's
// target's, the names given apart by ':'), or uses a
// descriptor the file's calls opened, or names one as /proc/self/fd/N. A
// file without a name made while a thread is on the file is the file's too:
// a thread is on it from the walk (an O_PATH open) that names it, until a
// walk names another. What the run's files share (the folder, the mount
// table) is opened once by whichever thread comes first, and is no file's.
#pragma once

namespace okikae::cli {

// What a call names: a descriptor, or a path from a folder (two for a link
// or a rename), and an open's flags.
struct FileCallSubject {
  int fd = -1;
  int dir = -1;
  const char* path = nullptr;
  int to_dir = -1;
  const char* to_path = nullptr;
  int open_flags = 0;
};

class FileCalls {
 public:
  FileCalls();

  // Whether the shim was given a file to watch.
  bool Watching() const { return name_ != nullptr; }
  // Whether a call naming `subject` is the file's; an O_PATH open moves the
  // calling thread on to the file or off it.
  bool IsFor(const FileCallSubject& subject) const;
  // An open that was the file's gave `fd`: its calls are the file's too.
  void Opened(int fd) const;
  // `fd` is about to be closed: a later one of that number is not the file's.
  void Closing(int fd) const;

 private:
  bool Names(const char* path) const;
  // Whether a path's last part holds one of the file's names.
  bool HoldsAName(const char* part) const;
  bool IsTheFiles(int fd) const;

  const char* name_;
};

// The one watcher, set from the environment.
const FileCalls& TheFileCalls();

}  // namespace okikae::cli
