#include "cli/heap_reuse.h"

#include <malloc.h>

namespace okikae::cli {

void KeepFreedMemoryForReuse() {
  // Buffers of any size come from the heap rather than a fresh mapping ...
  mallopt(M_MMAP_MAX, 0);
  // ... and freeing them never shrinks it.
  mallopt(M_TRIM_THRESHOLD, -1);
}

}  // namespace okikae::cli
