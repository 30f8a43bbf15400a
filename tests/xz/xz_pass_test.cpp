// The CRC-32 table and the pass over a decoded block (ARM BCJ and CRC-32 in
// one walk): the image's byte-wise form against the host's faster forms.
#include <gtest/gtest.h>

#include <algorithm>

#include "lib/xz/xz_port.h"
#include "lib/xz/xz_private.h"
#include "tests/xz/xz_test_support.h"

namespace xz_test {
namespace {

TEST(XzCrc32Table, EntriesFollowTheReflectedPolynomial) {
  xz_crc32_init();
  const uint32_t* table = xz::xz_crc32_table_storage();
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t r = i;
    for (int k = 0; k < 8; ++k) {
      const bool out = r & 1;
      r >>= 1;
      if (out) r ^= 0xEDB88320u;
    }
    ASSERT_EQ(table[i], r) << "entry " << i;
  }
  EXPECT_EQ(table[0], 0u);
  EXPECT_EQ(table[1], 0x77073096u);
  EXPECT_EQ(table[128], 0xEDB88320u);
  EXPECT_EQ(table[255], 0x2D02EF8Du);
}

// Data where every fourth byte is often 0xEB, so that many words are BL
// instructions, at every length around the 4- and 8-byte steps.
Bytes bl_rich(size_t size, uint32_t seed) {
  Bytes b = random_bytes(size, seed);
  for (size_t i = 3; i < size; i += 4) {
    if (b[i] & 1) b[i] = 0xEB;
  }
  return b;
}

// Every length up to a few groups of 64 bytes (the folding path's steps),
// and some large ones.
std::vector<size_t> pass_sizes() {
  std::vector<size_t> sizes;
  for (size_t s = 0; s < 300; ++s) sizes.push_back(s);
  for (size_t s : {1000u, 4096u, 4099u, 65536u + 13u, 1000003u}) sizes.push_back(s);
  return sizes;
}

TEST(XzBlockPass, AllWaysAgree) {
  xz_crc32_init();
  using Pass = uint32_t (*)(uint8_t*, size_t, bool, uint32_t, bool);
  const Pass ways[] = {xz::block_filter_and_crc_table16, xz::block_filter_and_crc_sliced};
  for (size_t size : pass_sizes()) {
    for (uint32_t start : {0u, 4u, 0x100000u, 0xFFFFFFF8u}) {
      for (int mode = 0; mode < 4; ++mode) {
        const bool bcj = mode & 1, crc = mode & 2;
        Bytes a = bl_rich(size, static_cast<uint32_t>(size * 7 + 1));
        const Bytes original = a;
        const uint32_t ca = xz::block_filter_and_crc_bytewise(a.data(), a.size(), bcj, start, crc);
        ASSERT_EQ(ca, crc ? lzma_crc(a) : 0u) << "size " << size;
        // The byte-wise form reads words when the block is word-aligned;
        // the same block one byte off takes its byte path.
        Bytes shifted(original.size() + 1);
        std::copy(original.begin(), original.end(), shifted.begin() + 1);
        const uint32_t cs = xz::block_filter_and_crc_bytewise(shifted.data() + 1, original.size(), bcj, start, crc);
        ASSERT_EQ(cs, ca) << "size " << size << " unaligned";
        ASSERT_TRUE(std::equal(a.begin(), a.end(), shifted.begin() + 1)) << "size " << size << " unaligned";
        for (Pass way : ways) {
          Bytes b = original;
          const uint32_t cb = way(b.data(), b.size(), bcj, start, crc);
          ASSERT_EQ(a, b) << "size " << size << " start " << start << " mode " << mode;
          ASSERT_EQ(ca, cb) << "size " << size << " start " << start << " mode " << mode;
        }
      }
    }
  }
}

TEST(XzBlockPass, UndoesTheArmBranchConversion) {
  xz_crc32_init();
  // A BL at offset 8 whose stored (absolute) target word is 0x000010: the
  // relative offset is (0x10 << 2) - (8 + 8) = 0x30, i.e. word offset 0x0C.
  // Bytes after the last whole word and words without 0xEB stay as they are.
  Bytes b = {0, 0, 0, 0xEA, 1, 2, 3, 4, 0x10, 0x00, 0x00, 0xEB, 0x10, 0x00, 0xEB};
  xz::block_filter_and_crc_bytewise(b.data(), b.size(), true, 0, false);
  EXPECT_EQ(b, (Bytes{0, 0, 0, 0xEA, 1, 2, 3, 4, 0x0C, 0x00, 0x00, 0xEB, 0x10, 0x00, 0xEB}));
  // With a start offset of 0x40 the word is at 0x40: (0x40 - (0x40 + 8)) >> 2
  // is -2 in 24 bits.
  Bytes c = {0x10, 0x00, 0x00, 0xEB};
  xz::block_filter_and_crc_sliced(c.data(), c.size(), true, 0x40, false);
  EXPECT_EQ(c, (Bytes{0xFE, 0xFF, 0xFF, 0xEB}));
}

}  // namespace
}  // namespace xz_test
