// Placeholder until the flush is written.
#include "engine/pending_flush.h"

namespace okikae {
PendingFlush::~PendingFlush() = default;
void PendingFlush::Remember(int) {}
void PendingFlush::FlushAll() {}
}  // namespace okikae
