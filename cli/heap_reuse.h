#pragma once

namespace okikae::cli {

// Makes the C library keep freed file-sized buffers in the heap for the next
// file instead of handing them back to the system: memory a process touches
// for the first time costs page faults, and a batch of similar files would
// otherwise pay them again for every file.
void KeepFreedMemoryForReuse();

}  // namespace okikae::cli
