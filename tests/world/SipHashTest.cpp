// SipHash-2-4 against the vectors of its authors' paper and reference code:
// key 00 01 .. 0f, messages of 0 to 63 bytes 00 01 02 ..; lengths that end
// on, before and after a whole 8-byte word.
#include <gtest/gtest.h>

#include <cstdint>

#include "session/SipHash.h"

namespace {

TEST(SipHash, ReferenceVectors) {
  uint8_t key[16], message[64];
  for (int i = 0; i < 16; ++i) key[i] = static_cast<uint8_t>(i);
  for (int i = 0; i < 64; ++i) message[i] = static_cast<uint8_t>(i);
  struct Case {
    size_t Length;
    uint64_t Hash;
  };
  const Case cases[] = {
      {0, 0x726fdb47dd0e0e31ULL},  {1, 0x74f839c593dc67fdULL},  {2, 0x0d6c8009d9a94f5aULL},
      {3, 0x85676696d7fb7e2dULL},  {4, 0xcf2794e0277187b7ULL},  {5, 0x18765564cd99a68dULL},
      {6, 0xcbc9466e58fee3ceULL},  {7, 0xab0200f58b01d137ULL},  {15, 0xa129ca6149be45e5ULL},
      {63, 0x958a324ceb064572ULL},
  };
  for (const Case& c : cases) EXPECT_EQ(tw::SipHash24(key, message, c.Length), c.Hash) << c.Length << " bytes";
}

}  // namespace
