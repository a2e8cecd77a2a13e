#pragma once
// Random bytes for names nobody may guess, drawn from the system many at a
// time: one system call serves hundreds of hidden names.
#include <cstddef>

namespace okikae {

// Fills `out` with `count` (at most a few dozen) unguessable bytes, taken
// from a pool of this thread's that is refilled from the system's generator
// when it runs short. Bytes once handed out are wiped from the pool and
// never handed out again; a forked child starts with an empty pool, so that
// it never hands out what its parent will.
void DrawRandomBytes(unsigned char* out, std::size_t count);

}  // namespace okikae
