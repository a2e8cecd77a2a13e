#pragma once
// How much heap memory an operation takes at its peak, counted by the
// benchmark program's own operator new and delete.
#include <cstddef>

namespace okikae::bench {

// Bytes the program holds now, and the most it has held since the last
// ResetPeak.
std::size_t HeldBytes();
std::size_t PeakBytes();
// Starts a new peak from what is held now.
void ResetPeak();

}  // namespace okikae::bench
