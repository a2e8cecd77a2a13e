#pragma once
// Why a loaded file that may not be written is refused, for its message: a
// file of the kernel's own (on /proc, /sys and their kin) is not a file that
// a new one can replace, whatever its mode says; any other is read-only.
#include "failures/failures.h"

namespace okikae {

// `fd` is the loaded file. Asked only once the file is refused, so the
// usual save pays nothing for it.
Why WhyNotWritable(int fd);

}  // namespace okikae
