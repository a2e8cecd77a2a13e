/*
 * Checks that ByteKindAt classes a byte by its place in the text, with double-byte handling
 * switched on just for the test.
 */
#include <gtest/gtest.h>

#include "engine/text_model.h"

namespace okikae {
namespace {

TEST(ByteKindAt, ReadsCharactersFromTheStart) {
  LeadByteSet.Clear();
  for (unsigned b = 0x81; b <= 0x9F; ++b) LeadByteSet.Add(static_cast<unsigned char>(b));
  for (unsigned b = 0xE0; b <= 0xFC; ++b) LeadByteSet.Add(static_cast<unsigned char>(b));
  DoubleByteEnabled = true;
  // 0x9F is itself in the lead range, yet at index 1 it is Trail because 0x88 opened the pair.
  const TextView text("\x88\x9F\x88\x9F\x41", 5);
  const ByteKind expected[] = {ByteKind::Lead, ByteKind::Trail, ByteKind::Lead, ByteKind::Trail,
                               ByteKind::Single};
  for (std::size_t i = 0; i < 5; ++i) EXPECT_EQ(ByteKindAt(text, i), expected[i]) << i;
  DoubleByteEnabled = false;
  LeadByteSet.Clear();
}

}  // namespace
}  // namespace okikae
