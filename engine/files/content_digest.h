#pragma once
// A digest of a file's bytes as a save read them, for a file that another
// program had open for writing when it was loaded (files/writer_watch.h):
// read again before its old content goes, the file must give the same
// digest, or a write that moved no time stamp came meanwhile.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "files/old_bytes.h"

namespace okikae {

// A 64-bit digest of bytes fed in order, however they are cut into pieces.
// Not a cryptographic one: it tells a change made by a writer, who could
// as well have written anything.
class ContentDigest {
 public:
  void Add(std::string_view bytes);
  std::uint64_t Value() const;

 private:
  static constexpr std::size_t kStripe = 32;
  void AddStripe(const char* stripe);

  std::array<std::uint64_t, 4> lanes_ = {0x60ea27eeadc0b5d6u, 0xc2b2ae3d27d4eb4fu, 0u,
                                         0x61c8864e7a143579u};
  std::array<char, kStripe> carried_{};
  std::size_t carried_size_ = 0;
  std::uint64_t length_ = 0;
};

// A source of old bytes that digests what is read from it, where the reads
// follow one another from the start (as a save's do).
class DigestingBytes final : public ByteSource {
 public:
  explicit DigestingBytes(ByteSource& source) : source_(source) {}
  long ReadAt(char* buffer, std::size_t size, std::uint64_t offset) override;
  bool ShortReadMeansEnd() const override { return source_.ShortReadMeansEnd(); }
  // Whether exactly the first `size` bytes were read, each once, in order.
  bool ReadWhole(std::uint64_t size) const { return in_order_ && next_ == size; }
  std::uint64_t Value() const { return digest_.Value(); }

 private:
  ByteSource& source_;
  ContentDigest digest_;
  std::uint64_t next_ = 0;
  bool in_order_ = true;
};

// The digest of the first `size` bytes of the file `fd`, read again;
// nothing where the file is not `size` bytes long or cannot be read.
bool ReadsAsDigested(int fd, std::uint64_t size, std::uint64_t digest);

}  // namespace okikae
