/*
 * Digests bytes in order and tells whether a file, read afresh, still gives an earlier digest.
 * Full stripes of 32 bytes are mixed into four lanes; the rest waits in the carry for the next
 * call or the final mix. DigestingBytes feeds the digest with what each read returns, and
 * ReadsAsDigested drives such reads over a whole file.
 */
#include "content_digest.h"

#include <algorithm>
#include <cstring>

#include "failures/failures.h"

namespace okikae {

namespace {

constexpr std::uint64_t kPrime1 = 0x9e3779b185ebca87u;
constexpr std::uint64_t kPrime2 = 0xc2b2ae3d27d4eb4fu;
constexpr std::uint64_t kPrime3 = 0x165667b19e3779f9u;
constexpr std::uint64_t kPrime4 = 0x85ebca77c2b2ae63u;
constexpr std::uint64_t kPrime5 = 0x27d4eb2f165667c5u;

// Needs `bits` from 1 to 63, since a shift by 64 is undefined.
std::uint64_t RotateLeft(std::uint64_t x, int bits) { return (x << bits) | (x >> (64 - bits)); }

std::uint64_t Round(std::uint64_t lane, std::uint64_t word) {
  return RotateLeft(lane + word * kPrime2, 31) * kPrime1;
}

// Copied because `at` need not be aligned.
std::uint64_t WordAt(const char* at) {
  std::uint64_t word;
  std::memcpy(&word, at, sizeof word);
  return word;
}

}  // namespace

void ContentDigest::AddStripe(const char* stripe) {
  for (std::size_t lane = 0; lane < lanes_.size(); ++lane) {
    lanes_[lane] = Round(lanes_[lane], WordAt(stripe + 8 * lane));
  }
}

// Fewer than 32 bytes stay carried between calls: 20 bytes, then 50, complete a stripe with 12,
// take one straight from the input and carry 6.
void ContentDigest::Add(std::string_view bytes) {
  length_ += bytes.size();
  if (carried_size_ > 0) {
    const std::size_t taken = std::min(bytes.size(), kStripe - carried_size_);
    std::memcpy(carried_.data() + carried_size_, bytes.data(), taken);
    carried_size_ += taken;
    bytes.remove_prefix(taken);
    if (carried_size_ < kStripe) return;
    AddStripe(carried_.data());
    carried_size_ = 0;
  }
  for (; bytes.size() >= kStripe; bytes.remove_prefix(kStripe)) AddStripe(bytes.data());
  std::memcpy(carried_.data(), bytes.data(), bytes.size());
  carried_size_ = bytes.size();
}

// Leaves the state alone, so more bytes may follow. Of 13 carried bytes, 8 go in as a word and 5
// singly.
std::uint64_t ContentDigest::Value() const {
  std::uint64_t h = RotateLeft(lanes_[0], 1) + RotateLeft(lanes_[1], 7) +
                    RotateLeft(lanes_[2], 12) + RotateLeft(lanes_[3], 18);
  for (const std::uint64_t lane : lanes_) h = (h ^ Round(0, lane)) * kPrime1 + kPrime4;
  h += length_;
  std::size_t at = 0;
  for (; at + 8 <= carried_size_; at += 8) {
    h = RotateLeft(h ^ Round(0, WordAt(carried_.data() + at)), 27) * kPrime1 + kPrime4;
  }
  for (; at < carried_size_; ++at) {
    h = RotateLeft(h ^ (static_cast<unsigned char>(carried_[at]) * kPrime5), 11) * kPrime1;
  }
  h = (h ^ (h >> 33)) * kPrime2;
  h = (h ^ (h >> 29)) * kPrime3;
  return h ^ (h >> 32);
}

long DigestingBytes::ReadAt(char* buffer, std::size_t size, std::uint64_t offset) {
  const long got = source_.ReadAt(buffer, size, offset);
  if (got <= 0) return got;
  // Never set back to true: a skipped or repeated stretch spoils the digest for good.
  if (offset != next_) in_order_ = false;
  digest_.Add(std::string_view(buffer, static_cast<std::size_t>(got)));
  next_ = offset + static_cast<std::uint64_t>(got);
  return got;
}

bool ReadsAsDigested(int fd, std::uint64_t size, std::uint64_t digest) {
  FileBytes file(fd);
  DigestingBytes again(file);
  const PieceBuffer buffer;
  const std::string path;
  try {
    // The pieces themselves are ignored; reading them through `again` fills the digest.
    ForEachPiece(OldBytes{again, size, path}, buffer, [](TextView) {});
  } catch (const Exception&) {
    return false;  // cut short, grown, unreadable, or a NUL byte written meanwhile
  }
  return again.ReadWhole(size) && again.Value() == digest;
}

}  // namespace okikae
