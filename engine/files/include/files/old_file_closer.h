#pragma once
// Closes the run's replaced files off the run's own thread. A file's last
// close is where the file system frees the blocks of a file that no longer
// has a name, and on a disk mounted to discard freed blocks that waits for
// the disk: about as long as writing a small file anew. The run removes an
// old file's name while it still holds the file open, which is quick, and
// leaves the freeing to these threads, so that it goes on with the next file.
//
// Nothing the user sees depends on it: the old file has no name any more and
// nothing more is written to it. Files are handed to a thread a batch at a
// time. Up to a bounded number of files, a share of
// the open-file limit (see DescriptorShares), are held waiting or closing;
// past that, handing one over waits for a close. A share of none closes each
// file where it is handed over.
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "files/unique_fd.h"

namespace okikae {

class OldFileCloser {
 public:
  static constexpr std::size_t kThreads = 4;
  // Files a thread is woken for at once, at most.
  static constexpr std::size_t kBatch = 16;

  // As many held files as the open-file limit spares.
  OldFileCloser();
  // At most `most_held` files held at once, waiting or closing.
  explicit OldFileCloser(std::size_t most_held);
  OldFileCloser(const OldFileCloser&) = delete;
  OldFileCloser& operator=(const OldFileCloser&) = delete;
  // Closes everything handed over, and ends the threads.
  ~OldFileCloser();

  // Takes `file` to be closed soon. The threads start with the first file;
  // where none can be started, the file is closed here and now.
  void Close(UniqueFd file);
  // Waits until every file handed over so far is closed.
  void Drain();

 private:
  void StartThreads();
  void CloseFiles();

  const std::size_t most_held_;
  const std::size_t batch_;  // files waiting before a thread is woken
  std::mutex mutex_;
  std::condition_variable queued_more_;  // a file came, or the threads are to end
  std::condition_variable closed_one_;   // a file was closed
  std::deque<UniqueFd> waiting_;
  std::size_t closing_ = 0;  // taken by a thread, not yet closed
  bool ending_ = false;
  bool draining_ = false;  // every file waiting is to be closed now
  bool started_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace okikae
