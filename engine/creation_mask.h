#pragma once
#include <sys/types.h>

namespace okikae {

// The process's file-creation mask (umask), read without changing it where
// the system allows (Linux 4.7 and later report it), else by setting it and
// putting it straight back.
mode_t ReadCreationMask();

}  // namespace okikae
