/*
 * Reads the umask from /proc/self/status, or through umask() itself when that yields -1.
 */
#include "engine/creation_mask.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace okikae {

namespace {

// "Umask:\t0022" from /proc/self/status; -1 when it is not there.
long MaskFromProc() {
  const int fd = ::open("/proc/self/status", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  char status[4096];
  const ssize_t got = ::read(fd, status, sizeof status - 1);
  ::close(fd);
  if (got <= 0) return -1;
  status[got] = '\0';
  const char* at = std::strstr(status, "\nUmask:");
  if (at == nullptr) return -1;
  char* end = nullptr;
  // Skips the 7 characters of newline and label; strtol passes the tab and reads base 8, so 0022
  // gives 18.
  const long mask = std::strtol(at + 7, &end, 8);
  return end == at + 7 ? -1 : mask;
}

}  // namespace

mode_t ReadCreationMask() {
  if (const long mask = MaskFromProc(); mask >= 0) return static_cast<mode_t>(mask);
  // umask() reports the old mask only by setting a new one, so a second call restores it.
  const mode_t mask = ::umask(022);
  ::umask(mask);
  return mask;
}

}  // namespace okikae
