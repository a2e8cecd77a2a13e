#include "files/recovery_copy.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "failures/failures.h"
#include "files/io_loops.h"
#include "files/state_folder.h"

namespace okikae {

namespace {

std::string_view BaseName(std::string_view path) {
  const auto slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// The file beside the copy that tells a person whose copy it is, and a
// later run whether a file is still the one it was made of.
bool WritePathBeside(int folder, const std::string& copy_name, const std::string& origin,
                     const TornRecord& record) {
  const std::string name = copy_name + std::string(kCopyPathSuffix);
  const UniqueFd fd(::openat(folder, name.c_str(),
                             O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  const std::string line = origin + "\n" + TornRecordText(record);
  return fd.Valid() && WriteFully(fd.Get(), line.data(), line.size()) && ::fdatasync(fd.Get()) == 0;
}

}  // namespace

RecoveryCopy::RecoveryCopy(int source, const struct stat& st, const std::string& origin,
                           const std::string& path, const TornRecord& record)
    : folder_path_(StateFolderPath()), folder_(OpenStateFolderFor(path)) {
  copy_.emplace(folder_.Get(), CopyStem(st.st_dev, st.st_ino, BaseName(origin)), 0600);
  const auto refuse = [&] {
    throw Explained(EFCreateError(path, errno), Why::StateFolderUnusable, folder_path_);
  };
  if (!copy_->Valid()) {
    errno = copy_->Error();
    refuse();
  }
  // A handle of its own: a write back reads the copy made here, whatever its
  // name holds by then.
  reader_ = UniqueFd(::fcntl(copy_->Fd(), F_DUPFD_CLOEXEC, 0));
  struct stat copied;
  // The copy's name and content are on the disk before the file is touched.
  if (!reader_.Valid() || ::lseek(source, 0, SEEK_SET) != 0 || !CopyToEnd(source, copy_->Fd()) ||
      ::fstat(copy_->Fd(), &copied) != 0 || ::fdatasync(copy_->Fd()) != 0 || !copy_->Seal()) {
    refuse();
  }
  name_ = copy_->HiddenName();
  if (!WritePathBeside(folder_.Get(), name_, origin, record) || ::fsync(folder_.Get()) != 0) {
    const int error = errno;
    (void)::unlinkat(folder_.Get(), (name_ + std::string(kCopyPathSuffix)).c_str(), 0);
    errno = error;
    refuse();
  }
  size_ = copied.st_size;
}

RecoveryCopy::~RecoveryCopy() {
  if (!copy_ || name_.empty()) return;  // never made, or removed
  if (kept_) {
    copy_->KeepHiddenName();
    return;
  }
  (void)Remove();
}

bool RecoveryCopy::CopyBack(int target) const {
  return ::lseek(reader_.Get(), 0, SEEK_SET) == 0 && ::lseek(target, 0, SEEK_SET) == 0 &&
         CopyToEnd(reader_.Get(), target) && ::ftruncate(target, size_) == 0 &&
         ::fdatasync(target) == 0;
}

bool RecoveryCopy::Remove() {
  // The path beside goes last: a copy is never left without it.
  if (::unlinkat(folder_.Get(), name_.c_str(), 0) != 0 && errno != ENOENT) {
    kept_ = true;
    copy_->KeepHiddenName();
    return false;
  }
  copy_->KeepHiddenName();  // its name is gone already
  return RemovePathBeside();
}

bool RecoveryCopy::MoveInto(int folder, const std::string& name) {
  if (::renameat(folder_.Get(), name_.c_str(), folder, name.c_str()) != 0) return false;
  copy_->KeepHiddenName();
  (void)RemovePathBeside();
  return true;
}

// The copy's name is gone: the file beside it goes too, or is said.
bool RecoveryCopy::RemovePathBeside() {
  const std::string beside = name_ + std::string(kCopyPathSuffix);
  name_.clear();
  if (::unlinkat(folder_.Get(), beside.c_str(), 0) == 0 || errno == ENOENT) return true;
  path_left_ = folder_path_ + "/" + beside;
  path_left_error_ = errno;
  return false;
}

std::string RecoveryCopy::FullName() const { return folder_path_ + "/" + name_; }

}  // namespace okikae
