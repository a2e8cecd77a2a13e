#pragma once
// Large buffers that outlive their owners' frees. A run allocates the same
// few file-sized buffers for every file (the file's bytes, its converted
// text, the result); memory a process touches for the first time is slow
// here, so a freed large block stays mapped and the next buffer that fits
// takes it, its pages already present. Each block gets some headroom, so the
// result of a file (a little longer than its text) fits the block that held
// the file's raw bytes, and a run never holds more than the buffers it uses
// at one time plus a few kept ones.
#include <array>
#include <atomic>
#include <cstddef>
#include <mutex>

namespace okikae::memory {

class BlockCache {
 public:
  // Below this, the C library's heap serves better.
  static constexpr std::size_t kLargeBlock = std::size_t{1} << 20;
  // Freed blocks kept mapped; beyond this the smallest kept one is unmapped.
  static constexpr std::size_t kKeptBlocks = 3;

  BlockCache() = default;
  BlockCache(const BlockCache&) = delete;
  BlockCache& operator=(const BlockCache&) = delete;
  ~BlockCache();  // unmaps every block, also those in use

  // A block of at least `size` bytes, or nullptr when `size` is below
  // kLargeBlock, or no block could be mapped or recorded (the caller then
  // asks the heap).
  void* Take(std::size_t size);
  // True when `block` came from Take (it is then kept or unmapped); false
  // for any other pointer, which the caller frees elsewhere.
  bool Give(void* block);

  // How many blocks are mapped, in use or kept.
  std::size_t MappedCount() const;

 private:
  struct Block {
    char* start = nullptr;
    std::size_t capacity = 0;
    bool in_use = false;
  };

  Block* FindKept(std::size_t size);
  Block* MapNew(std::size_t size);
  void UnmapKept();
  void UnmapSurplus();

  mutable std::mutex mutex_;
  std::array<Block, 32> blocks_{};
  std::atomic<std::size_t> in_use_{0};  // blocks handed out and not given back
};

}  // namespace okikae::memory
