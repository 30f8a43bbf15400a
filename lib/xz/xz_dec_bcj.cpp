// The pass over a decoded block: the ARM BCJ filter's decoding and the CRC-32
// of the result in one walk, so the block is read from memory once.
//
// The filter runs after the whole block is decoded because the output is also
// the LZMA2 dictionary: matches must see the bytes as the LZMA2 encoder saw
// them, before the filter is undone. The CRC covers the filtered bytes.
//
// ARM BCJ: every aligned word (counted from the block's start) whose top byte
// is 0xEB is a BL instruction whose 24-bit word offset the encoder turned
// into an absolute target: offset = (target << 2) - (position + 8), >> 2.
#include <stddef.h>
#include <stdint.h>

#include "lib/xz/xz_port.h"
#include "lib/xz/xz_private.h"

namespace xz {
namespace {

constexpr uint32_t kArmBl = 0xEB;  // top byte of "BL" with condition "always"

// Undoes the filter on the word at w; pc is its position in the filter's
// stream + 8 (the ARM pipeline offset).
inline void bcj_word(uint8_t* w, uint32_t pc) {
  if (w[3] == kArmBl) {
    const uint32_t target = (static_cast<uint32_t>(w[2]) << 16 | static_cast<uint32_t>(w[1]) << 8 |
                             static_cast<uint32_t>(w[0]))
                            << 2;
    const uint32_t offset = (target - pc) >> 2;
    w[0] = static_cast<uint8_t>(offset);
    w[1] = static_cast<uint8_t>(offset >> 8);
    w[2] = static_cast<uint8_t>(offset >> 16);
  }
}

inline uint32_t crc_byte(const uint32_t* table, uint32_t crc, uint32_t byte) {
  return table[(crc ^ byte) & 0xFF] ^ (crc >> 8);
}

}  // namespace

uint32_t block_filter_and_crc_bytewise(uint8_t* buf, size_t size, bool arm_bcj,
                                       uint32_t start_offset, bool with_crc) {
  const uint32_t* const table = xz_crc32_table_storage();
  uint32_t crc = 0xFFFFFFFFu;
  size_t i = 0;
  if (arm_bcj) {
    uint32_t pc = start_offset + 8;
    for (; size - i >= 4; i += 4, pc += 4) {
      uint8_t* const w = buf + i;
      bcj_word(w, pc);
      if (with_crc) {
        crc = crc_byte(table, crc, w[0]);
        crc = crc_byte(table, crc, w[1]);
        crc = crc_byte(table, crc, w[2]);
        crc = crc_byte(table, crc, w[3]);
      }
    }
  }
  if (with_crc) {
    for (; i < size; ++i) {
      crc = crc_byte(table, crc, buf[i]);
    }
  }
  return with_crc ? ~crc : 0;
}

#if !defined(BOOT_TARGET)
static_assert(kCrc32Slices == 8, "host worlds keep the slice-by-8 tables");

uint32_t block_filter_and_crc_sliced(uint8_t* buf, size_t size, bool arm_bcj,
                                     uint32_t start_offset, bool with_crc) {
  const uint32_t* const t = xz_crc32_table_storage();
  uint32_t crc = 0xFFFFFFFFu;
  size_t i = 0;
  uint32_t pc = start_offset + 8;
  for (; size - i >= 8; i += 8, pc += 8) {
    uint8_t* const w = buf + i;
    if (arm_bcj) {
      bcj_word(w, pc);
      bcj_word(w + 4, pc + 4);
    }
    if (with_crc) {
      const uint32_t a = get_le32(w) ^ crc;
      const uint32_t b = get_le32(w + 4);
      crc = t[7 * 256 + (a & 0xFF)] ^ t[6 * 256 + ((a >> 8) & 0xFF)] ^
            t[5 * 256 + ((a >> 16) & 0xFF)] ^ t[4 * 256 + (a >> 24)] ^ t[3 * 256 + (b & 0xFF)] ^
            t[2 * 256 + ((b >> 8) & 0xFF)] ^ t[1 * 256 + ((b >> 16) & 0xFF)] ^ t[b >> 24];
    }
  }
  // The last bytes: at most one more filter word, then single bytes.
  if (arm_bcj && size - i >= 4) {
    bcj_word(buf + i, pc);
  }
  if (with_crc) {
    for (; i < size; ++i) {
      crc = crc_byte(t, crc, buf[i]);
    }
  }
  return with_crc ? ~crc : 0;
}
#endif

uint32_t block_filter_and_crc(uint8_t* buf, size_t size, bool arm_bcj, uint32_t start_offset,
                              bool with_crc) {
#if defined(BOOT_TARGET)
  return block_filter_and_crc_bytewise(buf, size, arm_bcj, start_offset, with_crc);
#else
  return block_filter_and_crc_sliced(buf, size, arm_bcj, start_offset, with_crc);
#endif
}

}  // namespace xz
