#include "memory/block_cache.h"

#include <sys/mman.h>

namespace okikae::memory {

namespace {

constexpr std::size_t kHugePage = std::size_t{2} << 20;

// An eighth more than asked for, in whole huge pages. Pages never touched
// cost nothing, so the headroom is address space, not memory.
std::size_t CapacityFor(std::size_t size) {
  const std::size_t wanted = size + size / 8;
  return (wanted + kHugePage - 1) / kHugePage * kHugePage;
}

}  // namespace

BlockCache::~BlockCache() {
  for (Block& block : blocks_) {
    if (block.start) ::munmap(block.start, block.capacity);
  }
}

void* BlockCache::Take(std::size_t size) {
  if (size < kLargeBlock) return nullptr;
  const std::lock_guard lock(mutex_);
  Block* block = FindKept(size);
  if (!block) {
    // Kept blocks too small for this one would only sit beside it: a file's
    // raw bytes, kept, would otherwise add a third copy to its text and a
    // longer result.
    UnmapKept();
    block = MapNew(size);
  }
  if (!block) return nullptr;
  block->in_use = true;
  in_use_.fetch_add(1, std::memory_order_relaxed);
  return block->start;
}

bool BlockCache::Give(void* pointer) {
  // With no block in use, no pointer is one of ours: the common free, of a
  // small allocation, takes no lock. A block another thread takes meanwhile
  // is not this pointer.
  if (!pointer || in_use_.load(std::memory_order_acquire) == 0) return false;
  const std::lock_guard lock(mutex_);
  for (Block& block : blocks_) {
    if (block.start == pointer && block.in_use) {
      block.in_use = false;
      in_use_.fetch_sub(1, std::memory_order_release);
      UnmapSurplus();
      return true;
    }
  }
  return false;
}

std::size_t BlockCache::MappedCount() const {
  const std::lock_guard lock(mutex_);
  std::size_t count = 0;
  for (const Block& block : blocks_) count += block.start != nullptr;
  return count;
}

// The smallest kept block that fits, so a large one stays for a large need.
BlockCache::Block* BlockCache::FindKept(std::size_t size) {
  Block* best = nullptr;
  for (Block& block : blocks_) {
    if (block.start && !block.in_use && block.capacity >= size &&
        (!best || block.capacity < best->capacity))
      best = &block;
  }
  return best;
}

BlockCache::Block* BlockCache::MapNew(std::size_t size) {
  Block* slot = nullptr;
  for (Block& block : blocks_) {
    if (!block.start) { slot = &block; break; }
  }
  if (!slot) return nullptr;
  const std::size_t capacity = CapacityFor(size);
  void* start = ::mmap(nullptr, capacity, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (start == MAP_FAILED) return nullptr;
  // Huge pages fault in 512 times fewer steps; a refusal changes nothing.
  // Only the whole huge pages of what was asked for: a huge page that the
  // buffer's end only begins would be memory spent on nothing, also where
  // the system gives huge pages unasked.
  const std::size_t whole = size / kHugePage * kHugePage;
  if (whole > 0) ::madvise(start, whole, MADV_HUGEPAGE);
  ::madvise(static_cast<char*>(start) + whole, capacity - whole, MADV_NOHUGEPAGE);
  slot->start = static_cast<char*>(start);
  slot->capacity = capacity;
  return slot;
}

void BlockCache::UnmapKept() {
  for (Block& block : blocks_) {
    if (!block.start || block.in_use) continue;
    ::munmap(block.start, block.capacity);
    block = Block{};
  }
}

void BlockCache::UnmapSurplus() {
  for (;;) {
    std::size_t kept = 0;
    Block* smallest = nullptr;
    for (Block& block : blocks_) {
      if (!block.start || block.in_use) continue;
      ++kept;
      if (!smallest || block.capacity < smallest->capacity) smallest = &block;
    }
    if (kept <= kKeptBlocks) return;
    ::munmap(smallest->start, smallest->capacity);
    *smallest = Block{};
  }
}

}  // namespace okikae::memory
