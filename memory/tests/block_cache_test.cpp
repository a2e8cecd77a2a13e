#include "memory/block_cache.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace okikae::memory {
namespace {

constexpr std::size_t kMiB = std::size_t{1} << 20;

TEST(BlockCacheTest, SmallSizesAreLeftToTheHeap) {
  BlockCache cache;
  EXPECT_EQ(cache.Take(BlockCache::kLargeBlock - 1), nullptr);
  EXPECT_EQ(cache.MappedCount(), 0u);
}

TEST(BlockCacheTest, ForeignPointersAreNotTaken) {
  BlockCache cache;
  int on_stack = 0;
  EXPECT_FALSE(cache.Give(&on_stack));
  EXPECT_FALSE(cache.Give(nullptr));
}

TEST(BlockCacheTest, BlockIsWritableToItsFullSize) {
  BlockCache cache;
  auto* block = static_cast<char*>(cache.Take(3 * kMiB));
  ASSERT_NE(block, nullptr);
  std::memset(block, 0x5a, 3 * kMiB);
  EXPECT_EQ(block[3 * kMiB - 1], 0x5a);
  EXPECT_TRUE(cache.Give(block));
  EXPECT_FALSE(cache.Give(block));  // a second free is no free of ours
}

// The kernel's count of huge pages (in KiB) in the mappings that overlap
// [start, start + length).
std::size_t HugePagesKiBIn(const void* start, std::size_t length) {
  const auto from = reinterpret_cast<std::uintptr_t>(start);
  const std::uintptr_t to = from + length;
  std::ifstream smaps("/proc/self/smaps");
  std::size_t total = 0;
  bool inside = false;
  for (std::string line; std::getline(smaps, line);) {
    std::uintptr_t begin = 0, end = 0;
    char dash = 0;
    std::istringstream header(line);
    if (header >> std::hex >> begin >> dash >> end && dash == '-') {
      inside = begin < to && end > from;
    } else if (inside && line.starts_with("AnonHugePages:")) {
      total += std::stoul(line.substr(14));
    }
  }
  return total;
}

// A huge page that a buffer's end only begins costs a whole one: the block
// gets huge pages only where the size asked for fills them.
TEST(BlockCacheTest, HugePagesOnlyWhereTheBufferFillsThem) {
  BlockCache cache;
  const std::size_t size = 5 * kMiB + 100 * 1024;
  auto* block = static_cast<char*>(cache.Take(size));
  ASSERT_NE(block, nullptr);
  std::memset(block, 1, size);
  EXPECT_LE(HugePagesKiBIn(block, size), 4096u);
  EXPECT_TRUE(cache.Give(block));
}

// The file's raw bytes, its converted text, then a slightly longer result:
// the result lands in the raw bytes' block, so three buffers need two blocks.
TEST(BlockCacheTest, SlightlyLongerResultReusesAFreedBlock) {
  BlockCache cache;
  void* raw = cache.Take(64 * kMiB);
  void* text = cache.Take(64 * kMiB);
  ASSERT_TRUE(cache.Give(raw));
  void* result = cache.Take(64 * kMiB + 100 * 1024);
  EXPECT_EQ(result, raw);
  EXPECT_EQ(cache.MappedCount(), 2u);
  EXPECT_TRUE(cache.Give(text));
  EXPECT_TRUE(cache.Give(result));
}

// A file whose text grows to twice its raw bytes (every byte a line feed):
// the raw bytes' kept block cannot take the result and is given back, so
// the text and the result are all the run holds.
TEST(BlockCacheTest, KeptBlocksTooSmallAreUnmappedForALargerOne) {
  BlockCache cache;
  void* raw = cache.Take(64 * kMiB);
  void* text = cache.Take(128 * kMiB);
  ASSERT_TRUE(cache.Give(raw));
  EXPECT_EQ(cache.MappedCount(), 2u);
  void* result = cache.Take(128 * kMiB);
  ASSERT_NE(result, nullptr);
  EXPECT_EQ(cache.MappedCount(), 2u);
  EXPECT_TRUE(cache.Give(text));
  EXPECT_TRUE(cache.Give(result));
}

TEST(BlockCacheTest, SmallestFittingKeptBlockIsChosen) {
  BlockCache cache;
  void* big = cache.Take(40 * kMiB);
  void* small = cache.Take(4 * kMiB);
  cache.Give(big);
  cache.Give(small);
  EXPECT_EQ(cache.Take(3 * kMiB), small);
  EXPECT_EQ(cache.Take(3 * kMiB), big);
}

TEST(BlockCacheTest, KeepsOnlyAFewFreedBlocks) {
  BlockCache cache;
  std::vector<void*> blocks;
  for (std::size_t i = 1; i <= 6; ++i) blocks.push_back(cache.Take(i * kMiB));
  for (void* block : blocks) EXPECT_TRUE(cache.Give(block));
  EXPECT_EQ(cache.MappedCount(), BlockCache::kKeptBlocks);
  // The largest were kept.
  EXPECT_NE(cache.Take(6 * kMiB), nullptr);
  EXPECT_EQ(cache.MappedCount(), BlockCache::kKeptBlocks);
}

TEST(BlockCacheTest, FullTableLeavesTheRequestToTheHeap) {
  BlockCache cache;
  std::vector<void*> blocks;
  for (void* block = cache.Take(kMiB); block; block = cache.Take(kMiB)) blocks.push_back(block);
  EXPECT_GE(blocks.size(), 4u);
  EXPECT_EQ(cache.Take(kMiB), nullptr);
  for (void* block : blocks) EXPECT_TRUE(cache.Give(block));
}

}  // namespace
}  // namespace okikae::memory
