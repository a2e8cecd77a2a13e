#pragma once
// The files of a run made ready ahead of their turn, on a worker thread: while
// the run puts one file in place (whose rename waits for the disk), the next
// few are loaded, replaced and their new files written and handed to the disk.
// Nothing the user sees moves: the run still shows and puts every file in
// list order, and any file the worker cannot make ready whole the run handles
// itself when its turn comes, one step after another as always, so that a
// failure ends the run exactly where it would have ended without the worker.
//
// The worker works on a file only if no earlier file still waiting for its
// turn is the same file (by device and inode, or by the same entry): the
// same file twice in the list is loaded the second time from
// what the first left, once the run is done with the first.
// It works a bounded number of files and bytes ahead, and leaves a large file
// to the run, so that one large file at a time is in memory.
//
// The list is read as the run goes, on the run's thread only, no further
// than the worker may go ahead; what it holds of each entry is let go once
// the run is done with it, so that a list of any length costs the same.
#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "run/file_at_hand.h"
#include "files/run_guards.h"
#include "run/run_request.h"
#include "text/text.h"

namespace okikae {

class FilesAhead {
 public:
  struct Limits {
    std::size_t files = 16;                       // ready files waiting at most
    std::size_t bytes = std::size_t{32} << 20;    // their texts and results at most
    std::size_t largest = std::size_t{4} << 20;   // a larger file is left to the run
  };
  // Starts the worker on the entries of `paths` (which outlives this),
  // taking each file through `steps` (whose texts outlive this); its loads
  // heed `guards`, as the run's own do.
  FilesAhead(PathSequence& paths, FileSteps steps, Limits limits, RunGuards guards);
  // The same over paths held here.
  FilesAhead(std::vector<std::string> paths, FileSteps steps, Limits limits, RunGuards guards);
  // Stops the worker, and drops whatever it made ready and the run did not
  // take: those new files are removed, their files let go untouched.
  ~FilesAhead();
  FilesAhead(const FilesAhead&) = delete;
  FilesAhead& operator=(const FilesAhead&) = delete;

  // Entry `index`'s path, valid until Done(index); null once the list has
  // ended before it. The list is read on from here, as far as the worker
  // may go ahead of `index` and the list has paths ready (only entry
  // `index` itself is waited for). A list that fails to be read ends there: its
  // failure leaves from here once the entries before it are done.
  const std::string* Path(std::size_t index);
  // Entry `index`'s file loaded, replaced and its save prepared, or null
  // when the run must handle it
  // itself. Asked for each entry in list order, once; waits for the worker.
  std::unique_ptr<FileAtHand> Take(std::size_t index);
  // The run is done with entry `index` (put in place, or handled itself).
  void Done(std::size_t index);
  // Waits, for at most `longest`, until `count` files (the one at hand
  // among them) are ready, or the worker can make no more for now: so that
  // one flush of the run's journal serves them all.
  void WaitForReady(std::size_t count, std::chrono::microseconds longest);

 private:
  struct Slot {
    std::unique_ptr<FileAtHand> ready;  // null: the run handles the entry
    // The file's device and inode (a link followed), and the entry: while
    // the run puts a file in place its name changes inode, so the same
    // entry is the same file whatever inode it shows. Another name that
    // shows the new inode shows what the earlier entry left, which is
    // what it is to be loaded from. Unknown identity: a barrier.
    std::optional<std::pair<dev_t, ino_t>> identity;
    const std::string* path = nullptr;
    std::size_t bytes = 0;
  };

  // Files the run waits for when none is ready: one wake of the run serves them.
  static constexpr std::size_t kFilesAWake = 8;

  // The run waits until `count` files are ready (one at least if
  // `needs_one`), or the worker can add none for now, for at most `longest`.
  void RunWaitsFor(std::size_t count, std::unique_lock<std::mutex>& lock,
                   std::optional<std::chrono::microseconds> longest = std::nullopt,
                   bool needs_one = false);
  bool RunMayGoOn() const;
  bool WorkerMayGoOn() const;
  // Each side wakes the other only when what it waits for has come: a wake
  // costs two system calls.
  void WakeRunIfItMayGoOn();
  void WakeWorkerIfItMayGoOn();
  void WorkerWaits(std::unique_lock<std::mutex>& lock, const std::function<bool()>& until);
  // Reads the list on until the worker has every entry it may go ahead to
  // from `index`, or the list ended.
  void ReadAhead(std::size_t index);
  void Start();
  void Work();
  // False once the worker is to stop.
  bool WorkOn(std::size_t index);
  // Records in `slot` the identity of the file it loaded.
  std::unique_ptr<FileAtHand> MakeReady(FoundFile found, Slot& slot) const;
  bool SameAsAWaitingFile(const Slot& slot) const;
  // Waits until the run is done with every entry before `index`; false
  // when the worker is to stop instead.
  bool WaitUntilDoneBefore(std::size_t index, std::unique_lock<std::mutex>& lock);

  std::unique_ptr<PathsInOrder> held_;  // the paths, when held here
  PathSequence& paths_;                 // read on the run's thread only
  const FileSteps steps_;
  const PieceBuffer buffer_;  // the worker's streams read through it
  const RunGuards guards_;
  const Limits limits_;

  std::mutex mutex_;
  std::condition_variable run_may_go_on_;
  std::condition_variable worker_may_go_on_;
  std::size_t run_wants_ = 0;    // files the waiting run waits for; 0: not waiting
  bool run_needs_one_ = false;   // the waiting run needs the file at hand
  const std::function<bool()>* worker_until_ = nullptr;  // what the waiting worker waits for
  std::size_t worker_index_ = 0;  // the entry the worker is at
  bool worker_resumes_ = false;   // the worker waits for half the slots to empty
  // Entries from done_ on that the worker has dealt with, in order.
  std::deque<Slot> slots_;
  // The paths of the entries from done_ on read from the list, in order
  // (a slot's path is one of them).
  std::deque<std::string> window_;
  bool list_ended_ = false;          // window_ holds the list's last entries
  std::exception_ptr list_failure_;  // why the list ended, if it failed
  std::size_t done_ = 0;       // entries the run is done with
  std::size_t bytes_ = 0;      // bytes held by ready files in slots_
  bool stopping_ = false;      // the run ends: the worker stops at once
  bool worker_ended_ = false;  // nothing more comes into slots_
  std::thread worker_;
};

}  // namespace okikae
