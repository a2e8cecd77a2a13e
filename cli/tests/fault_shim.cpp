// Put before the C library into okikae-cli by the tests (LD_PRELOAD): counts
// the file calls the program makes and, when told to, makes one of them fail
// or sends the program a signal just before it.
//
// The program's main thread, the threads that close replaced files (named
// "okikae-close"), the one that flushes the run's journal ("okikae-journal")
// and its other threads (the worker that makes files ready ahead) are
// counted apart: each kind keeps its own order of calls from one
// run to the next, while they interleave differently each time. A write or
// flush of the journal file counts as the journal's whichever thread makes
// it (the run writes it itself where a flush costs next to nothing).
//
//   OKIKAE_SHIM_LOG=FILE      at exit, every counted call, one a line: "main
//                             NAME" for the main thread's, in order, then
//                             "worker NAME", "closer NAME" and "journal NAME"
//                             for the others'
//   OKIKAE_SHIM_ONLY=NAME     count only the calls of that name
//   OKIKAE_SHIM_THREAD=T      "main", "worker", "closer" or "journal": OKIKAE_SHIM_AT
//                             counts only that kind of thread's calls; unset,
//                             all threads' calls
//   OKIKAE_SHIM_AFTER=BYTES   calls are counted toward OKIKAE_SHIM_AT only from
//                             the first write (write, pwrite) whose bytes hold
//                             BYTES on, that write the first: the end of a run
//                             is found by what it writes, however the calls
//                             before it interleave
//   OKIKAE_SHIM_AT=N          the N-th counted call (from 1) ...
//   OKIKAE_SHIM_ERRNO=E       ... fails with errno E and is not made
//   OKIKAE_SHIM_SIGNAL=S      ... is made after signal S is sent to the program
//   OKIKAE_SHIM_NO_TMPFILE=1  the file system makes no file without a name
//   OKIKAE_SHIM_FILE=NAME     OKIKAE_SHIM_AT counts only the calls made for the
//                             listed file NAME (NAME:TARGET for a link),
//                             whichever thread makes them
//                             (file_calls.h tells which those are), and the
//                             log ends with them: "file NAME" lines, then
//                             "failed NAME" for the call picked
#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

#include "file_calls.h"

using okikae::cli::FileCallSubject;
using okikae::cli::TheFileCalls;

namespace {

constexpr int kMaxLogged = 4096;

// The calls of one kind of thread, in the order they were made.
struct CallLog {
  const char* names[kMaxLogged];
  std::atomic<int> count{0};

  // The call's place among this log's calls, from 1.
  long Add(const char* name) {
    const int at = count.fetch_add(1);
    if (at < kMaxLogged) names[at] = name;
    return at + 1;
  }
};

enum ThreadKind { kAnyThread, kMain, kWorker, kCloser, kJournal };

CallLog g_calls[5];  // by ThreadKind; kAnyThread's stays empty
CallLog g_file_calls;  // OKIKAE_SHIM_FILE's
std::atomic<long> g_counted_of_file{0};
std::atomic<const char*> g_failed{nullptr};  // the call picked, once made
std::atomic<long> g_counted{0};                // toward OKIKAE_SHIM_AT, every thread's
std::atomic<long> g_counted_of[5] = {};  // the same, by ThreadKind
std::atomic<bool> g_counting{false};           // OKIKAE_SHIM_AFTER was written

long EnvNumber(const char* name) {
  const char* value = getenv(name);
  return value != nullptr ? strtol(value, nullptr, 10) : 0;
}

ThreadKind KindOfThisThread() {
  if (syscall(SYS_gettid) == getpid()) return kMain;
  char name[16] = {};
  (void)prctl(PR_GET_NAME, name);
  if (strcmp(name, "okikae-close") == 0) return kCloser;
  return strcmp(name, "okikae-journal") == 0 ? kJournal : kWorker;
}

// Whether `fd` is a run's journal file: its name is "journal". Asked with
// the system call itself, which the shim does not count.
bool IsJournalFile(int fd) {
  char link[64];
  snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  char path[4096];
  const long length = syscall(SYS_readlinkat, AT_FDCWD, link, path, sizeof path - 1);
  if (length <= 0) return false;
  path[length] = '\0';
  const char* slash = strrchr(path, '/');
  return slash != nullptr && strcmp(slash + 1, "journal") == 0;
}

// Whose calls count toward OKIKAE_SHIM_AT.
ThreadKind CountedThreads() {
  const char* thread = getenv("OKIKAE_SHIM_THREAD");
  if (thread == nullptr) return kAnyThread;
  if (strcmp(thread, "main") == 0) return kMain;
  if (strcmp(thread, "journal") == 0) return kJournal;
  return strcmp(thread, "closer") == 0 ? kCloser : kWorker;
}

// Whether calls count toward OKIKAE_SHIM_AT yet; a write of `bytes` (n of
// them) may begin the counting.
bool Counting(const void* bytes = nullptr, size_t n = 0) {
  static const char* after = getenv("OKIKAE_SHIM_AFTER");
  if (after == nullptr || g_counting.load()) return true;
  if (bytes != nullptr && memmem(bytes, n, after, strlen(after)) != nullptr) g_counting = true;
  return g_counting.load();
}

// The picked call: signalled, then failed (errno) or made (0).
int Pick(const char* name) {
  static const long error = EnvNumber("OKIKAE_SHIM_ERRNO");
  static const long signal_number = EnvNumber("OKIKAE_SHIM_SIGNAL");
  g_failed = name;
  if (signal_number != 0) kill(getpid(), static_cast<int>(signal_number));
  return static_cast<int>(error);
}

// Intercept for OKIKAE_SHIM_FILE: only that file's calls are counted.
int InterceptForTheFile(const char* name, const FileCallSubject& subject, bool counting) {
  static const long at = EnvNumber("OKIKAE_SHIM_AT");
  if (!TheFileCalls().IsFor(subject)) return 0;
  g_file_calls.Add(name);
  if (!counting) return 0;
  return g_counted_of_file.fetch_add(1) + 1 == at ? Pick(name) : 0;
}

// What the call must do: 0 go on, else fail with that errno. `bytes` and `n`:
// what a write writes.
int Intercept(const char* name, int fd = -1, const void* bytes = nullptr, size_t n = 0,
              const FileCallSubject& subject = {}) {
  static const char* only = getenv("OKIKAE_SHIM_ONLY");
  static const ThreadKind counted_threads = CountedThreads();
  static const long at = EnvNumber("OKIKAE_SHIM_AT");
  // A write may begin the counting whichever call is picked.
  const bool counting = Counting(bytes, n);
  if (only != nullptr && strcmp(only, name) != 0) return 0;
  if (TheFileCalls().Watching()) return InterceptForTheFile(name, subject, counting);
  const ThreadKind kind = fd >= 0 && IsJournalFile(fd) ? kJournal : KindOfThisThread();
  g_calls[kind].Add(name);
  if (!counting) return 0;
  long counted = 0;
  if (counted_threads == kAnyThread) {
    counted = g_counted.fetch_add(1) + 1;
  } else if (counted_threads == kind) {
    counted = g_counted_of[kind].fetch_add(1) + 1;
  }
  return counted == at ? Pick(name) : 0;
}

// Written with the system call itself: the wrapped write would count.
void WriteRaw(int fd, const char* text) {
  syscall(SYS_write, fd, text, strlen(text));
}

void WriteCalls(int fd, const char* thread, const CallLog& log) {
  const int count = log.count.load();
  for (int i = 0; i < count && i < kMaxLogged; ++i) {
    WriteRaw(fd, thread);
    WriteRaw(fd, " ");
    WriteRaw(fd, log.names[i]);
    WriteRaw(fd, "\n");
  }
}

__attribute__((destructor)) void WriteLog() {
  const char* path = getenv("OKIKAE_SHIM_LOG");
  if (path == nullptr) return;
  const int fd = static_cast<int>(syscall(SYS_openat, AT_FDCWD, path, O_WRONLY | O_CREAT | O_TRUNC, 0600));
  if (fd < 0) return;
  WriteCalls(fd, "main", g_calls[kMain]);
  WriteCalls(fd, "worker", g_calls[kWorker]);
  WriteCalls(fd, "closer", g_calls[kCloser]);
  WriteCalls(fd, "journal", g_calls[kJournal]);
  WriteCalls(fd, "file", g_file_calls);
  if (const char* failed = g_failed.load(); failed != nullptr && TheFileCalls().Watching()) {
    WriteRaw(fd, "failed ");
    WriteRaw(fd, failed);
    WriteRaw(fd, "\n");
  }
  syscall(SYS_close, fd);
}

template <class F>
F Next(const char* name) {
  return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

}  // namespace

// Each wrapper: count, maybe fail, else the real call. `subject`: what the
// call names, a FileCallSubject's fields in parentheses.
#define OKIKAE_SHIM_FIELDS(...) __VA_ARGS__
#define OKIKAE_SHIM_ON(label, subject, ret, name, params, args) \
  extern "C" ret name params {                                  \
    using Real = ret(*) params;                                 \
    static const Real real = Next<Real>(#name);                 \
    if (const int fail = Intercept(label, -1, nullptr, 0, FileCallSubject{OKIKAE_SHIM_FIELDS subject})) { \
      errno = fail;                                             \
      return static_cast<ret>(-1);                              \
    }                                                           \
    return real args;                                           \
  }
// A call on the descriptor `fd`.
#define OKIKAE_SHIM_AS(label, ret, name, params, args) OKIKAE_SHIM_ON(label, (.fd = fd), ret, name, params, args)
#define OKIKAE_SHIM(ret, name, params, args) OKIKAE_SHIM_AS(#name, ret, name, params, args)
// A call on `path` from the folder `dir`.
#define OKIKAE_SHIM_AT_AS(label, ret, name, params, args) \
  OKIKAE_SHIM_ON(label, (.dir = dir, .path = path), ret, name, params, args)
// A link or rename from `from` in `from_dir` to `to` in `to_dir`.
#define OKIKAE_SHIM_MOVE(ret, name, params, args) \
  OKIKAE_SHIM_ON(#name, (.dir = from_dir, .path = from, .to_dir = to_dir, .to_path = to), ret, name, params, args)
// The same for a call whose first argument is the descriptor it writes.
#define OKIKAE_SHIM_FD_AS(label, ret, name, params, args)       \
  extern "C" ret name params {                                  \
    using Real = ret(*) params;                                 \
    static const Real real = Next<Real>(#name);                 \
    if (const int fail = Intercept(label, fd, nullptr, 0, {.fd = fd})) { \
      errno = fail;                                             \
      return static_cast<ret>(-1);                              \
    }                                                           \
    return real args;                                           \
  }

// The same for a write, whose bytes may begin the counting (OKIKAE_SHIM_AFTER);
// `kind_fd`: the descriptor that tells the thread's kind, or -1.
#define OKIKAE_SHIM_WRITE_AS(label, kind_fd, ret, name, params, args) \
  extern "C" ret name params {                                  \
    using Real = ret(*) params;                                 \
    static const Real real = Next<Real>(#name);                 \
    if (const int fail = Intercept(label, kind_fd, buf, n, {.fd = fd})) { \
      errno = fail;                                             \
      return static_cast<ret>(-1);                              \
    }                                                           \
    return real args;                                           \
  }

OKIKAE_SHIM(ssize_t, read, (int fd, void* buf, size_t n), (fd, buf, n))
OKIKAE_SHIM_WRITE_AS("write", -1, ssize_t, write, (int fd, const void* buf, size_t n), (fd, buf, n))
OKIKAE_SHIM(ssize_t, pread, (int fd, void* buf, size_t n, off_t at), (fd, buf, n, at))
OKIKAE_SHIM_AS("pread", ssize_t, pread64, (int fd, void* buf, size_t n, off_t at), (fd, buf, n, at))
OKIKAE_SHIM_WRITE_AS("pwrite", fd, ssize_t, pwrite, (int fd, const void* buf, size_t n, off_t at), (fd, buf, n, at))
OKIKAE_SHIM_WRITE_AS("pwrite", fd, ssize_t, pwrite64, (int fd, const void* buf, size_t n, off_t at), (fd, buf, n, at))
OKIKAE_SHIM(int, fstat, (int fd, struct stat* st), (fd, st))
OKIKAE_SHIM_AS("fstat", int, fstat64, (int fd, struct stat64* st), (fd, st))
OKIKAE_SHIM_AT_AS("fstatat", int, fstatat64, (int dir, const char* path, struct stat64* st, int flags),
               (dir, path, st, flags))
OKIKAE_SHIM_AT_AS("fstatat", int, fstatat, (int dir, const char* path, struct stat* st, int flags), (dir, path, st, flags))
OKIKAE_SHIM_AT_AS("statx", int, statx, (int dir, const char* path, int flags, unsigned mask, struct statx* st),
            (dir, path, flags, mask, st))
OKIKAE_SHIM(int, flock, (int fd, int op), (fd, op))
OKIKAE_SHIM(int, fchown, (int fd, uid_t uid, gid_t gid), (fd, uid, gid))
OKIKAE_SHIM(int, fchmod, (int fd, mode_t mode), (fd, mode))
OKIKAE_SHIM(int, fallocate, (int fd, int mode, off_t at, off_t n), (fd, mode, at, n))
OKIKAE_SHIM_AS("fallocate", int, fallocate64, (int fd, int mode, off_t at, off_t n), (fd, mode, at, n))
OKIKAE_SHIM(int, ftruncate, (int fd, off_t n), (fd, n))
OKIKAE_SHIM_AS("ftruncate", int, ftruncate64, (int fd, off_t n), (fd, n))
OKIKAE_SHIM_MOVE(int, linkat, (int from_dir, const char* from, int to_dir, const char* to, int flags),
            (from_dir, from, to_dir, to, flags))
OKIKAE_SHIM_MOVE(int, renameat, (int from_dir, const char* from, int to_dir, const char* to),
            (from_dir, from, to_dir, to))
OKIKAE_SHIM_MOVE(int, renameat2,
            (int from_dir, const char* from, int to_dir, const char* to, unsigned flags),
            (from_dir, from, to_dir, to, flags))
OKIKAE_SHIM_AT_AS("unlinkat", int, unlinkat, (int dir, const char* path, int flags), (dir, path, flags))
OKIKAE_SHIM_FD_AS("fdatasync", int, fdatasync, (int fd), (fd))
OKIKAE_SHIM(int, fsync, (int fd), (fd))
OKIKAE_SHIM(int, syncfs, (int fd), (fd))
OKIKAE_SHIM_ON("copy_file_range", (.fd = in, .to_dir = out), ssize_t, copy_file_range,
            (int in, off64_t* in_at, int out, off64_t* out_at, size_t n, unsigned flags),
            (in, in_at, out, out_at, n, flags))
OKIKAE_SHIM_AT_AS("faccessat", int, faccessat, (int dir, const char* path, int mode, int flags), (dir, path, mode, flags))
OKIKAE_SHIM_ON("readlink", (.path = path), ssize_t, readlink, (const char* path, char* buf, size_t n), (path, buf, n))
OKIKAE_SHIM(off_t, lseek, (int fd, off_t at, int whence), (fd, at, whence))
OKIKAE_SHIM_AS("lseek", off_t, lseek64, (int fd, off_t at, int whence), (fd, at, whence))
OKIKAE_SHIM_ON("mkdir", (.path = path), int, mkdir, (const char* path, mode_t mode), (path, mode))

// A close: a descriptor of the watched file's stops being its before it is
// closed, as another thread may be given the number at once.
extern "C" int close(int fd) {
  using Real = int (*)(int);
  static const Real real = Next<Real>("close");
  if (const int fail = Intercept("close", -1, nullptr, 0, {.fd = fd})) {
    errno = fail;
    return -1;
  }
  TheFileCalls().Closing(fd);
  return real(fd);
}

namespace {

template <class Real>
int OpenWith(Real real, const char* name, int dir, const char* path, int flags, mode_t mode) {
  const FileCallSubject subject{.dir = dir, .path = path, .open_flags = flags};
  if (const int fail = Intercept(name, -1, nullptr, 0, subject)) {
    errno = fail;
    return -1;
  }
  if ((flags & O_TMPFILE) == O_TMPFILE && getenv("OKIKAE_SHIM_NO_TMPFILE") != nullptr) {
    errno = EOPNOTSUPP;
    return -1;
  }
  const int fd = real(dir, path, flags, mode);
  if (TheFileCalls().Watching() && TheFileCalls().IsFor(subject)) TheFileCalls().Opened(fd);
  return fd;
}

mode_t ModeArgument(int flags, va_list args) {
  const bool has_mode = (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE;
  return has_mode ? static_cast<mode_t>(va_arg(args, int)) : 0;
}

}  // namespace

#define OKIKAE_SHIM_OPENAT(name)                                                  \
  extern "C" int name(int dir, const char* path, int flags, ...) {               \
    using Real = int (*)(int, const char*, int, ...);                            \
    static const Real real = Next<Real>(#name);                                  \
    va_list args;                                                                \
    va_start(args, flags);                                                       \
    const mode_t mode = ModeArgument(flags, args);                               \
    va_end(args);                                                                \
    return OpenWith(real, "openat", dir, path, flags, mode);                     \
  }

#define OKIKAE_SHIM_OPEN(name)                                                    \
  extern "C" int name(const char* path, int flags, ...) {                        \
    using Real = int (*)(int, const char*, int, ...);                            \
    static const Real real = Next<Real>("openat");                               \
    va_list args;                                                                \
    va_start(args, flags);                                                       \
    const mode_t mode = ModeArgument(flags, args);                               \
    va_end(args);                                                                \
    return OpenWith(real, "open", AT_FDCWD, path, flags, mode);                  \
  }

OKIKAE_SHIM_OPENAT(openat)
OKIKAE_SHIM_OPENAT(openat64)
OKIKAE_SHIM_OPEN(open)
OKIKAE_SHIM_OPEN(open64)
