// The floor of a safe rewrite, for the whole-process bench: each file's bytes
// are read and put back unchanged through a new file beside it and a rename,
// and the file systems are flushed once at the end. Anything okikae-cli does
// beyond this is the cost of replacing.
//
//   floor_rewrite PATH...
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "files/io_loops.h"
#include "files/unique_fd.h"

namespace {

using okikae::UniqueFd;

[[noreturn]] void Fail(const std::string& what, const std::string& path) {
  std::fprintf(stderr, "floor_rewrite: %s %s: %s\n", what.c_str(), path.c_str(), std::strerror(errno));
  std::exit(1);
}

// One buffer for the whole run, grown when a larger file comes: fresh memory
// costs page faults, and the floor should pay them no more than once.
class Buffer {
 public:
  char* Reserve(std::size_t size) {
    if (size > capacity_) {
      data_.reset(new char[size]);
      capacity_ = size;
    }
    return data_.get();
  }

 private:
  std::unique_ptr<char[]> data_;
  std::size_t capacity_ = 0;
};

// The new file's name: hidden, beside the old one, so the rename stays
// within one folder and one file system.
std::string SiblingPath(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  const std::size_t name_at = slash == std::string::npos ? 0 : slash + 1;
  return path.substr(0, name_at) + "." + path.substr(name_at) + ".floor-new";
}

void Rewrite(const std::string& path, Buffer& buffer) {
  UniqueFd in(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  struct stat info {};
  if (!in.Valid() || ::fstat(in.Get(), &info) != 0) Fail("cannot open", path);
  const std::size_t size = static_cast<std::size_t>(info.st_size);
  char* data = buffer.Reserve(size);
  if (okikae::ReadFully(in.Get(), data, size) != size) Fail("cannot read", path);
  in.Close();

  const std::string sibling = SiblingPath(path);
  UniqueFd out(::open(sibling.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, info.st_mode & 07777));
  if (!out.Valid()) Fail("cannot create", sibling);
  if (!okikae::WriteFully(out.Get(), data, size) || out.Close() != 0) Fail("cannot write", sibling);
  if (::rename(sibling.c_str(), path.c_str()) != 0) Fail("cannot rename", sibling);
}

// One flush for the run, on the file system of the first file (the bench
// keeps every corpus on one file system).
void FlushOnce(const std::string& path) {
  const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd.Valid() || ::syncfs(fd.Get()) != 0) Fail("cannot flush", path);
}

}  // namespace

int main(int argc, char** argv) {
  Buffer buffer;
  for (int i = 1; i < argc; ++i) Rewrite(argv[i], buffer);
  if (argc > 1) FlushOnce(argv[1]);
  return 0;
}
