#pragma once
// A file's identity as a journal records it, made up for the journal's tests.
#include <sys/types.h>

#include <ctime>

#include "journal/records.h"

namespace okikae::journal {

inline FileIdentity Identity(dev_t dev, ino_t ino, off_t size) {
  FileIdentity id;
  id.dev = dev;
  id.ino = ino;
  id.size = size;
  return id;
}

// With the times that tell a file changed since.
inline FileIdentity Timed(dev_t dev, ino_t ino, off_t size, timespec mtime, timespec ctime) {
  FileIdentity id = Identity(dev, ino, size);
  id.times_known = true;
  id.mtime = mtime;
  id.ctime = ctime;
  return id;
}

}  // namespace okikae::journal
