#pragma once
// Reproducible random texts over a small alphabet: the differential tests
// draw from the bytes that matter to them (lead bytes, CR, LF, letters).
#include <cstddef>
#include <random>
#include <span>
#include <string>

namespace okikae::test_support {

class RandomBytes {
 public:
  RandomBytes(unsigned variant, std::span<const unsigned char> alphabet)
      : random_(variant), alphabet_(alphabet) {}

  // `length` bytes, each from the alphabet.
  std::string Bytes(std::size_t length) {
    std::string bytes;
    for (std::size_t i = 0; i < length; ++i) bytes += Byte();
    return bytes;
  }
  char Byte() { return static_cast<char>(alphabet_[Below(alphabet_.size())]); }
  // A number from 0 up to n - 1.
  std::size_t Below(std::size_t n) {
    return std::uniform_int_distribution<std::size_t>(0, n - 1)(random_);
  }

 private:
  std::mt19937 random_;
  std::span<const unsigned char> alphabet_;
};

}  // namespace okikae::test_support
