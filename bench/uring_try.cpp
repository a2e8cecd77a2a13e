// A measured try of io_uring for the per-file path: the skeleton of a save's
// calls for each file (open, statx, read, a new file without a name, write,
// link under a hidden name, swap, remove the old name, close both), made
// either one system call at a time or through one io_uring, sixteen files a
// submission, so that the cost of entering the kernel is paid three times
// for sixteen files instead of ten times a file. Nothing is replaced: each
// file is put back with its own bytes, as the floor does.
//
//   uring_try calls|uring PATH...
//
// Paths are taken as given; each file's folder is opened once per run of
// consecutive files in it, as okikae-cli does.
#include <fcntl.h>
#include <liburing.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr std::size_t kBatch = 16;
constexpr std::size_t kLargest = 64 * 1024;

[[noreturn]] void Fail(const char* what, const std::string& path, int error) {
  std::fprintf(stderr, "uring_try: %s %s: %s\n", what, path.c_str(), std::strerror(error));
  std::exit(1);
}

struct Entry {
  std::string path;
  int folder = -1;
  std::string name;
  std::string hidden;
  struct statx sx {};
  std::array<char, kLargest> bytes{};
  // What each step returned: the descriptors, then the counts and results.
  int old_fd = -1, new_fd = -1, stat = -1, read = -1, written = -1, linked = -1, swapped = -1,
      removed = -1, closed_new = -1, closed_old = -1;
};

// The folders of consecutive entries share one handle, held until the
// entries of a batch are done.
class Folders {
 public:
  ~Folders() { LetGo(); }
  int For(const std::string& folder) {
    if (folder != last_) {
      fd_ = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      if (fd_ < 0) Fail("cannot open folder", folder, errno);
      held_.push_back(fd_);
      last_ = folder;
    }
    return fd_;
  }
  // Closes every folder but the one in use.
  void LetGo() {
    for (const int fd : held_) {
      if (fd != fd_) ::close(fd);
    }
    held_.assign(1, fd_);
  }

 private:
  std::string last_;
  int fd_ = -1;
  std::vector<int> held_;
};

void Place(Entry& e, const char* path, Folders& folders, std::size_t number) {
  e.path = path;
  const auto slash = e.path.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : e.path.substr(0, slash + 1);
  e.name = slash == std::string::npos ? e.path : e.path.substr(slash + 1);
  e.folder = folders.For(folder);
  e.hidden = "." + e.name + ".try-" + std::to_string(number);
}

void ByCalls(char** paths, std::size_t count) {
  Folders folders;
  Entry e;
  for (std::size_t i = 0; i < count; ++i) {
    Place(e, paths[i], folders, i);
    e.old_fd = ::openat(e.folder, e.name.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (e.old_fd < 0) Fail("cannot open", e.path, errno);
    if (::statx(e.old_fd, "", AT_EMPTY_PATH, STATX_BASIC_STATS, &e.sx) != 0) Fail("statx", e.path, errno);
    const ssize_t got = ::read(e.old_fd, e.bytes.data(), e.bytes.size());
    if (got < 0) Fail("read", e.path, errno);
    e.new_fd = ::openat(e.folder, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0644);
    if (e.new_fd < 0) Fail("O_TMPFILE", e.path, errno);
    if (::write(e.new_fd, e.bytes.data(), static_cast<std::size_t>(got)) != got) Fail("write", e.path, errno);
    if (::linkat(e.new_fd, "", e.folder, e.hidden.c_str(), AT_EMPTY_PATH) != 0)
      Fail("linkat", e.path, errno);
    if (::renameat2(e.folder, e.name.c_str(), e.folder, e.hidden.c_str(), RENAME_EXCHANGE) != 0)
      Fail("rename", e.path, errno);
    if (::unlinkat(e.folder, e.hidden.c_str(), 0) != 0) Fail("unlink", e.path, errno);
    ::close(e.new_fd);
    ::close(e.old_fd);
    folders.LetGo();
  }
}

class Ring {
 public:
  Ring() {
    if (const int error = io_uring_queue_init(16 * kBatch, &ring_, 0); error < 0) {
      Fail("io_uring_queue_init", "", -error);
    }
  }
  ~Ring() { io_uring_queue_exit(&ring_); }
  Ring(const Ring&) = delete;
  Ring& operator=(const Ring&) = delete;

  io_uring_sqe* Next() {
    io_uring_sqe* sqe = io_uring_get_sqe(&ring_);
    if (sqe == nullptr) Fail("no room in the ring", "", ENOSPC);
    ++prepared_;
    return sqe;
  }
  // After its prep (which clears the flags): the request's result goes to
  // `result`; linked to the one after it where `link`.
  static void Then(io_uring_sqe* sqe, int& result, bool link = false) {
    io_uring_sqe_set_data(sqe, &result);
    if (link) sqe->flags |= IOSQE_IO_LINK;
  }
  // Submits what was prepared, in one call, and waits for all of it.
  void Run() {
    if (const int error = io_uring_submit_and_wait(&ring_, prepared_); error < 0) {
      Fail("io_uring_submit_and_wait", "", -error);
    }
    for (unsigned done = 0; done < prepared_; ++done) {
      io_uring_cqe* cqe = nullptr;
      if (const int error = io_uring_wait_cqe(&ring_, &cqe); error < 0) Fail("wait", "", -error);
      *static_cast<int*>(io_uring_cqe_get_data(cqe)) = cqe->res;
      io_uring_cqe_seen(&ring_, cqe);
    }
    prepared_ = 0;
  }

 private:
  io_uring ring_{};
  unsigned prepared_ = 0;
};

void Check(int result, const char* what, const Entry& e) {
  if (result < 0) Fail(what, e.path, -result);
}

// Three submissions for sixteen files: the opens; the statx and the reads;
// then for each file one linked chain: write, link, swap, remove, close both.
void ByRing(char** paths, std::size_t count) {
  Ring ring;
  Folders folders;
  std::vector<Entry> batch(kBatch);
  for (std::size_t first = 0; first < count; first += kBatch) {
    const std::size_t n = std::min(kBatch, count - first);
    for (std::size_t k = 0; k < n; ++k) {
      Entry& e = batch[k];
      Place(e, paths[first + k], folders, first + k);
      {
        io_uring_sqe* q = ring.Next();
        io_uring_prep_openat(q, e.folder, e.name.c_str(),
                           O_RDONLY | O_CLOEXEC | O_NOFOLLOW, 0);
        Ring::Then(q, e.old_fd);
      }
      {
        io_uring_sqe* q = ring.Next();
        io_uring_prep_openat(q, e.folder, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0644);
        Ring::Then(q, e.new_fd);
      }
    }
    ring.Run();
    for (std::size_t k = 0; k < n; ++k) {
      Entry& e = batch[k];
      Check(e.old_fd, "cannot open", e);
      Check(e.new_fd, "O_TMPFILE", e);
      {
        io_uring_sqe* q = ring.Next();
        io_uring_prep_statx(q, e.old_fd, "", AT_EMPTY_PATH, STATX_BASIC_STATS, &e.sx);
        Ring::Then(q, e.stat);
      }
      {
        io_uring_sqe* q = ring.Next();
        io_uring_prep_read(q, e.old_fd, e.bytes.data(), e.bytes.size(), 0);
        Ring::Then(q, e.read);
      }
    }
    ring.Run();
    for (std::size_t k = 0; k < n; ++k) {
      Entry& e = batch[k];
      Check(e.stat, "statx", e);
      Check(e.read, "read", e);
      {
        io_uring_sqe* q = ring.Next();
        io_uring_prep_write(q, e.new_fd, e.bytes.data(),
                          static_cast<unsigned>(e.read), 0);
        Ring::Then(q, e.written);
      }
    }
    ring.Run();
    for (std::size_t k = 0; k < n; ++k) {
      Entry& e = batch[k];
      Check(e.written, "write", e);
      // The ring's own threads cannot name the new file by its descriptor
      // (EBADF), nor through /proc/self/fd (ENOENT): linked here.
      e.linked = ::linkat(e.new_fd, "", e.folder, e.hidden.c_str(), AT_EMPTY_PATH) == 0 ? 0 : -errno;
      Check(e.linked, "linkat", e);
      {
        io_uring_sqe* q = ring.Next();
        io_uring_prep_renameat(q, e.folder, e.name.c_str(), e.folder,
                             e.hidden.c_str(), RENAME_EXCHANGE);
        Ring::Then(q, e.swapped, true);
      }
      {
        io_uring_sqe* q = ring.Next();
        io_uring_prep_unlinkat(q, e.folder, e.hidden.c_str(), 0);
        Ring::Then(q, e.removed, true);
      }
      {
        io_uring_sqe* q = ring.Next();
        io_uring_prep_close(q, e.new_fd);
        Ring::Then(q, e.closed_new, true);
      }
      {
        io_uring_sqe* q = ring.Next();
        io_uring_prep_close(q, e.old_fd);
        Ring::Then(q, e.closed_old);
      }
    }
    ring.Run();
    for (std::size_t k = 0; k < n; ++k) {
      const Entry& e = batch[k];
      Check(e.swapped, "rename", e);
      Check(e.removed, "unlink", e);
    }
    folders.LetGo();
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || (std::strcmp(argv[1], "calls") != 0 && std::strcmp(argv[1], "uring") != 0)) {
    std::fprintf(stderr, "usage: uring_try calls|uring PATH...\n");
    return 2;
  }
  const auto count = static_cast<std::size_t>(argc - 2);
  if (std::strcmp(argv[1], "calls") == 0) {
    ByCalls(argv + 2, count);
  } else {
    ByRing(argv + 2, count);
  }
  return 0;
}
