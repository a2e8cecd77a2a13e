// The programs' operator new and delete: large blocks from a BlockCache, the
// rest from the C library's heap. Only the programs link this file; its one
// cache is the process's allocator state, like the heap it stands beside.
//
// Sanitizer builds keep the sanitizer's own operators, which check every
// allocation.
#include <cstdlib>
#include <new>

#include "memory/block_cache.h"

#if !defined(__SANITIZE_ADDRESS__)

namespace {

okikae::memory::BlockCache& Cache() {
  // Never destroyed: blocks may be freed by static destructors that run
  // after any destructor of ours would.
  static auto* cache = new (std::malloc(sizeof(okikae::memory::BlockCache))) okikae::memory::BlockCache;
  return *cache;
}

void* Allocate(std::size_t size) {
  if (void* block = Cache().Take(size)) return block;
  if (void* memory = std::malloc(size ? size : 1)) return memory;
  return nullptr;
}

void Release(void* pointer) {
  if (!Cache().Give(pointer)) std::free(pointer);
}

// A size below a large block's was never one: the heap's, without asking.
void Release(void* pointer, std::size_t size) {
  if (size < okikae::memory::BlockCache::kLargeBlock) {
    std::free(pointer);
  } else {
    Release(pointer);
  }
}

}  // namespace

void* operator new(std::size_t size) {
  if (void* memory = Allocate(size)) return memory;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return Allocate(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return Allocate(size); }
void operator delete(void* pointer) noexcept { Release(pointer); }
void operator delete[](void* pointer) noexcept { Release(pointer); }
void operator delete(void* pointer, std::size_t size) noexcept { Release(pointer, size); }
void operator delete[](void* pointer, std::size_t size) noexcept { Release(pointer, size); }
void operator delete(void* pointer, const std::nothrow_t&) noexcept { Release(pointer); }
void operator delete[](void* pointer, const std::nothrow_t&) noexcept { Release(pointer); }

#endif
