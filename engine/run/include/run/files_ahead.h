#pragma once
// The files of a run made ready ahead of their turn, by a pool of worker
// threads: while the run puts one file in place (whose rename waits for the
// disk), the next ones are found, locked, read, replaced and their new files
// written and handed to the disk, several at once. Nothing the user sees
// moves: the run still shows and puts every file in list order, and any file
// a worker cannot make ready whole the run handles itself when its turn
// comes, one step after another as always, so that a failure ends the run
// exactly where it would have ended without the workers.
//
// A worker takes the next entry of the list, and finds its file without
// opening it; it goes on to open and lock it unless an earlier entry still
// waiting for its turn is known to be the same file (by device and inode,
// or by the same entry): the same file twice in the list is loaded the
// second time from what the first left, once the run is done with the
// first. An earlier entry found only after a later one of the same file
// takes the file from it: what the later one made ready is dropped, its
// lock let go, and the run handles it itself at its turn. An earlier entry
// whose file could not be found may turn out to be any file: it takes
// every later one's, and the entries after it wait until the run is done
// with it.
// The workers go a bounded number of files ahead (each holds descriptors)
// and of bytes; with whole texts, a file larger than Limits::largest is
// left to the run. Each worker streams through a buffer of its own
// (PieceBuffer: a mebibyte), so that kMostWorkers bound the bytes in flight.
//
// The list is read as the run goes, on the run's thread only, no further
// than the workers may go ahead; what is held of each entry is let go once
// the run is done with it, so that a list of any length costs the same.
#include <sys/types.h>

#include <atomic>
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
    std::size_t files = 16;                       // files ready or in the making at most
    std::size_t bytes = std::size_t{32} << 20;    // the ready files' texts and results at most
    // With whole texts, a larger file is left to the run: one whole large
    // text at a time in memory. A streamed one goes through a worker's
    // buffer, whatever its size.
    std::size_t largest = std::size_t{4} << 20;
    std::size_t workers = 1;                      // threads making files ready
  };
  // With the run's own buffer, 64 MiB of pieces in flight at most.
  static constexpr std::size_t kMostWorkers = 63;
  // Starts the workers on the entries of `paths` (which outlives this),
  // taking each file through `steps` (whose texts outlive this); their loads
  // heed `guards`, as the run's own do.
  FilesAhead(PathSequence& paths, FileSteps steps, Limits limits, RunGuards guards);
  // The same over paths held here.
  FilesAhead(std::vector<std::string> paths, FileSteps steps, Limits limits, RunGuards guards);
  // Stops the workers, and drops whatever they made ready and the run did
  // not take: those new files are removed, their files let go untouched.
  ~FilesAhead();
  FilesAhead(const FilesAhead&) = delete;
  FilesAhead& operator=(const FilesAhead&) = delete;

  // Entry `index`'s path, valid until Done(index); null once the list has
  // ended before it. The list is read on from here, as far as the workers
  // may go ahead of `index` and the list has paths ready (only entry
  // `index` itself is waited for). A list that fails to be read ends there: its
  // failure leaves from here once the entries before it are done.
  const std::string* Path(std::size_t index);
  // Entry `index`'s file loaded, replaced and its save prepared, or null
  // when the run must handle it itself. Asked for each entry in list order,
  // once; waits for the worker at it. Past an entry no worker could make
  // ready, null: the run's first failure stays its last act.
  std::unique_ptr<FileAtHand> Take(std::size_t index);
  // The run is done with entry `index` (put in place, or handled itself).
  void Done(std::size_t index);
  // Waits, for at most `longest`, until `count` files (the one at hand
  // among them) are ready, or the workers can make no more for now: so that
  // one flush of the run's journal serves them all.
  void WaitForReady(std::size_t count, std::chrono::microseconds longest);

 private:
  // Where a worker is with an entry.
  enum class Stage {
    Finding,  // its file being found: not yet known to be another one
    Known,    // known to be no earlier waiting file, or left to the run
    Ready,    // made ready, or left to the run: the run may take it
  };
  struct Slot {
    Stage stage = Stage::Finding;
    std::unique_ptr<FileAtHand> ready;  // null: the run handles the entry
    // The file's device and inode (a link followed), and the entry: while
    // the run puts a file in place its name changes inode, so the same
    // entry is the same file whatever inode it shows. Another name that
    // shows the new inode shows what the earlier entry left, which is
    // what it is to be loaded from. Unknown identity: a barrier.
    std::optional<std::pair<dev_t, ino_t>> identity;
    const std::string* path = nullptr;
    std::size_t bytes = 0;
    bool large = false;  // a long step: the run takes the ready files before it
    // rather than wait for it with them
    // An earlier entry turned out to be the same file (or one of unknown
    // identity) after this one was: whatever this one makes ready goes,
    // its lock let go, and the run handles the entry itself.
    bool displaced = false;
    bool made = false;  // its worker made it ready: the journal has its record
    // Made ready, its journal record still to come: the journal records the
    // files in list order, each once every earlier entry is recorded (or
    // records nothing).
    std::unique_ptr<FileAtHand> unrecorded;
  };

  // Files the run waits for when none is ready: one wake of the run serves them.
  static constexpr std::size_t kFilesAWake = 8;

  // The run waits until `count` files are ready (the one at hand at least
  // if `needs_one`), or the workers can add none for now, for at most `longest`.
  void RunWaitsFor(std::size_t count, std::unique_lock<std::mutex>& lock,
                   std::optional<std::chrono::microseconds> longest = std::nullopt,
                   bool needs_one = false);
  bool RunMayGoOn() const;
  // The ready slots at the front, in a row.
  std::size_t ReadyInARow() const;
  // Each side wakes the other only when what it waits for may have come: a
  // wake costs two system calls.
  void WakeRunIfItMayGoOn();
  // Workers waiting for an entry to take, and for other entries to move on.
  struct Waiters {
    std::condition_variable wake;
    std::size_t count = 0;
  };
  void WakeClaimers();
  void WakeWatchers();
  void WorkerWaits(std::unique_lock<std::mutex>& lock, Waiters& waiters,
                   const std::function<bool()>& until);
  // Reads the list on until the workers have every entry they may go ahead
  // to from `index`, or the list ended.
  void ReadAhead(std::size_t index);
  void Start();
  void Work();
  // The next entry for a worker, its slot pushed; none once the worker is
  // to stop.
  std::optional<std::size_t> Claim(std::unique_lock<std::mutex>& lock);
  bool MayClaim() const;
  // Takes entry `index` as far as it goes; false when what it met ends the
  // worker (a failure, or the run's end).
  bool WorkOn(std::size_t index, Slot& slot, const PieceBuffer& buffer);
  // Finds the file of `slot` until it is known to be no earlier waiting
  // file; false when the worker is to stop, `found` empty when the run is
  // to handle the entry.
  bool FindOnItsOwn(std::size_t index, Slot& slot, std::optional<FoundFile>& found);
  // Records, in list order, the files made ready whose turn has come: the
  // earlier entries all recorded, displaced or done. Unless another thread
  // is at it already, which then takes these too. The lock is let go while
  // a record is written, so the workers go on meanwhile.
  void RecordInOrder(std::unique_lock<std::mutex>& lock);
  // Entry `index` made ready as `ready` (null: left to the run), and
  // recorded: the run may take it. One displaced meanwhile drops it.
  void Finish(std::size_t index, Slot& slot, std::unique_ptr<FileAtHand> ready);
  // The file loaded, replaced and, in a real run, its save prepared;
  // `identity` set to that of the file loaded.
  std::unique_ptr<FileAtHand> MakeReady(FoundFile found, const PieceBuffer& buffer,
                                        std::optional<std::pair<dev_t, ino_t>>& identity) const;
  // The last earlier waiting entry that may be the file of `slot`, once
  // every earlier one is known.
  std::optional<std::size_t> EarlierSameFile(std::size_t index, const Slot& slot) const;
  // Displaces the later entries that hold, or are about to hold, the file
  // of `slot` (any file, for one of unknown identity), their ready files
  // moved to `dropped`; then waits until none is still being made ready.
  // False when the worker is to stop instead.
  bool DisplaceLater(std::size_t index, const Slot& slot, std::unique_lock<std::mutex>& lock,
                     std::vector<std::unique_ptr<FileAtHand>>& dropped);
  bool HoldsTheSameFile(const Slot& earlier, const Slot& later) const;
  // The run handles entry `index` itself and loads it by its name: a later
  // entry that holds the file the name shows now (its lock with it) lets
  // it go first, and the run handles that one itself too.
  void LetGoOfItsFile(std::size_t index, std::unique_lock<std::mutex>& lock);
  // Whether the journal may still record the entry's file: it is not
  // displaced and not yet made ready and recorded. One left to the run is
  // recorded by the run at its turn: it holds the later ones until done.
  bool StillToRecord(const Slot& slot) const;
  // Entry `index` moved on to `stage`: the run is woken if it may go on.
  void Publish(std::size_t index, Slot& slot, Stage stage);
  // Waits until the run is done with every entry before `index`; false
  // when the worker is to stop instead.
  bool WaitUntilDoneBefore(std::size_t index, std::unique_lock<std::mutex>& lock);

  std::unique_ptr<PathsInOrder> held_;  // the paths, when held here
  PathSequence& paths_;                 // read on the run's thread only
  const FileSteps steps_;
  const RunGuards guards_;
  const Limits limits_;

  std::mutex mutex_;
  std::condition_variable run_may_go_on_;
  Waiters claimers_;  // workers waiting for an entry to take
  Waiters watchers_;  // workers waiting for the run to be done with earlier entries
  bool recording_ = false;  // a thread records the files whose turn came
  std::size_t run_wants_ = 0;    // files the waiting run waits for; 0: not waiting
  bool run_needs_one_ = false;   // the waiting run needs the file at hand
  std::size_t workers_running_ = 0;  // workers started and not yet ended
  // Entries from done_ on that a worker took, in order.
  std::deque<Slot> slots_;
  // The paths of the entries from done_ on read from the list, in order
  // (a slot's path is one of them).
  std::deque<std::string> window_;
  bool list_ended_ = false;          // window_ holds the list's last entries
  std::exception_ptr list_failure_;  // why the list ended, if it failed
  std::size_t done_ = 0;       // entries the run is done with
  std::size_t bytes_ = 0;      // bytes held by ready files in slots_
  // Entries from this on are no worker's: one before it failed.
  std::size_t claims_end_ = static_cast<std::size_t>(-1);
  bool stopping_ = false;      // the run ends: the workers stop at once
  std::atomic<bool> abandoned_{false};  // the same, read between a stream's pieces
  std::vector<std::thread> workers_;
};

}  // namespace okikae
