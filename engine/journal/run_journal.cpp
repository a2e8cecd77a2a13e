#include "journal/run_journal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>

#include "failures/failures.h"
#include "free_space.h"
#include "journal/records.h"
#include "journal/runs_folder.h"
#include "journal_file.h"
#include "journal_flusher.h"
#include "mount_keeps.h"
#include "record_writer.h"
#include "removals_after_flush.h"

namespace okikae::journal {

namespace {

std::string UtcName(std::time_t when) {
  struct tm parts {};
  ::gmtime_r(&when, &parts);
  char name[32];
  std::strftime(name, sizeof name, "%Y%m%d-%H%M%S", &parts);
  return name;
}

}  // namespace

RunJournal::RunJournal(UniqueFd runs, std::string id, UniqueFd entry, UniqueFd journal,
                       const JournalSettings& settings)
    : settings_(settings), runs_(std::move(runs)), id_(std::move(id)), entry_(std::move(entry)),
      records_(std::make_unique<JournalFlusher>(
          std::move(journal), RunsFolderPath() + "/" + id_ + "/" + std::string(kJournalName))),
      free_space_(std::make_unique<FreeSpace>(settings_.free_floor_percent)),
      removals_(std::make_unique<RemovalsAfterFlush>(entry_.Get())),
      mount_keeps_(std::make_unique<MountKeeps>(KeptRunFolderName(id_), entry_.Get(),
                                                settings_.free_floor_percent)) {}

RunJournal::~RunJournal() { (void)removals_->FlushAndRemove(); }

std::unique_ptr<RunJournal> RunJournal::Begin(const RunHeader& header,
                                              const JournalSettings& settings) {
  bool made_runs = false;
  UniqueFd runs = OpenRunsFolder(&made_runs);
  const std::string folder = RunsFolderPath();
  const std::time_t now = ::time(nullptr);
  const std::string stem = UtcName(now);
  // Another run may take the same name meanwhile: the one whose folder is
  // made has it.
  std::string id = NextRunId(runs.Get(), stem);
  for (int tries = 0; ::mkdirat(runs.Get(), id.c_str(), 0700) != 0; ++tries) {
    const int error = errno;
    if (error != EEXIST || tries > 1000) {
      if (made_runs) RemoveRunsFolderIfEmpty();
      throw EFCreateError(folder, error);
    }
    id = NextRunId(runs.Get(), stem);
  }
  try {
    return BeginIn(std::move(runs), id, header, settings, now);
  } catch (...) {
    // A journal that could not begin (no room, say) leaves nothing behind.
    const UniqueFd again(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (again.Valid()) (void)RemoveEntry(again.Get(), id);
    if (made_runs) RemoveRunsFolderIfEmpty();
    throw;
  }
}

std::unique_ptr<RunJournal> RunJournal::BeginIn(UniqueFd runs, const std::string& id,
                                                const RunHeader& header,
                                                const JournalSettings& settings, std::time_t now) {
  const std::string folder = RunsFolderPath();
  UniqueFd entry = OpenEntry(runs.Get(), id);
  if (!entry.Valid()) throw EFCreateError(folder + "/" + id, errno);
  UniqueFd journal = OpenJournalIn(entry.Get(), O_WRONLY | O_CREAT | O_EXCL, 0600);
  if (!journal.Valid() || !LockForWriting(journal.Get())) {
    throw EFCreateError(folder + "/" + id, errno);
  }
  std::unique_ptr<RunJournal> made(
      new RunJournal(std::move(runs), id, std::move(entry), std::move(journal), settings));
  made->Append(BeginsRecord{});
  made->Append(StartedRecord{static_cast<std::int64_t>(now)});
  // The mode first: a later run reads it from the journal's head, whatever
  // the length of the texts.
  made->Append(ModeRecord{header.all_or_nothing});
  if (!header.undoes.empty()) made->Append(UndoesRecord{header.undoes});
  made->Append(SearchRecord{header.search});
  made->Append(ReplacementRecord{header.replacement});
  // The entry's own name must be on the disk with its first records.
  made->records_->FlushThrough(made->records_->Written());
  if (::fsync(made->runs_.Get()) != 0) throw EWriteError(folder, errno);
  return made;
}

std::uint64_t RunJournal::Append(const Record& record, bool urgent) {
  return records_->Append(LineOf(record), urgent);
}

bool RunJournal::KeepsOverARestart(const LoadedFile& file) {
  {
    const std::lock_guard<std::mutex> guard(mutex_);
    for (const auto& [dev, durable] : durable_devices_) {
      if (dev == file.seen.st_dev) return durable;
    }
  }
  const bool durable = FileSystemKeepsOverARestart(file.file.Get());
  const std::lock_guard<std::mutex> guard(mutex_);
  durable_devices_.emplace_back(file.seen.st_dev, durable);
  return durable;
}

void RunJournal::WritePending() noexcept { records_->WritePending(); }

std::size_t RunJournal::SavedCount() const {
  const std::lock_guard<std::mutex> guard(mutex_);
  return saved_count_;
}

std::vector<JournalFile> RunJournal::NotKept() const {
  const std::lock_guard<std::mutex> guard(mutex_);
  return not_kept_;
}

std::vector<KeepRefusal> RunJournal::KeepFolderRefusals() const { return mount_keeps_->Refusals(); }

std::size_t RunJournal::NotKeptCount() const {
  const std::lock_guard<std::mutex> guard(mutex_);
  return not_kept_count_;
}

RunEntry RunJournal::ReadBack() {
  try {
    records_->FlushThrough(records_->Written());
  } catch (const Exception&) {
    // A journal that cannot be flushed any more still reads: each file's
    // record reached the disk before its file was replaced, and what was
    // written since is in the file if not on the disk.
    records_->WritePending();
  }
  RunEntry entry;
  if (!ReadRunEntry(entry_.Get(), id_, entry)) throw EFOpenError(records_->Path(), errno);
  return entry;
}

void RunJournal::MarkUndone(std::size_t number) { Append(UndoneRecord{number, id_}); }

void RunJournal::AddKept(std::uint64_t size) {
  const std::lock_guard<std::mutex> guard(mutex_);
  kept_bytes_ += size;
}

void RunJournal::End(RunEnd how) {
  // A run has finished only once the old contents it copied in are on the
  // disk; until then each old file keeps its name beside its file.
  if (!removals_->FlushAndRemove() && how == RunEnd::Finished) {
    throw Explained(EWriteError(RunsFolderPath() + "/" + id_, errno), Why::NotFlushed);
  }
  std::uint64_t kept = 0;
  {
    const std::lock_guard<std::mutex> guard(mutex_);
    kept = kept_bytes_;
  }
  const std::uint64_t begin = records_->Written();
  Append(KeptBytesRecord{kept});
  try {
    records_->FlushThrough(Append(EndedRecord{how}));
  } catch (const Exception&) {
    // A run has finished only once its journal says so on the disk: until
    // then a rollback may follow, and a kill during it must leave the run
    // unfinished for the next run to take back. Any other end is as true
    // unflushed, and may reach the journal yet, as may the records before.
    if (how == RunEnd::Finished) records_->TakeBackFrom(begin);
    records_->WritePending();
    throw;
  }
  records_->CutRoom();
}

}  // namespace okikae::journal
