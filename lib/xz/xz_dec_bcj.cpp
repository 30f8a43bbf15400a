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

#if !defined(BOOT_TARGET) && defined(__SSE2__)
#include <emmintrin.h>
#endif
#if !defined(BOOT_TARGET) && defined(__x86_64__) && defined(__SSE2__)
#include <wmmintrin.h>
#endif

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

// A word that may alias any other type, read and written with one aligned
// access. The .xz format's words are little-endian, like the processors the
// decoder runs on.
typedef uint32_t aligned_word __attribute__((may_alias, aligned(4)));
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "little-endian words");

// One word of the pass over a word-aligned block; the CRC takes the word's
// bytes from the register, lowest first. A BL is the exception, so the
// common word costs a test and a jump, not the conversion. pc_base + the
// word's address is its position + 8 (so that the loop keeps no position).
template <bool kBcj, bool kCrc>
inline uint32_t aligned_word_pass(aligned_word* w, uint32_t pc_base, const uint32_t* table,
                                  uint32_t crc) {
  uint32_t v = *w;
  if (kBcj && __builtin_expect((v >> 24) == kArmBl, 0)) {
    const uint32_t pc = pc_base + static_cast<uint32_t>(reinterpret_cast<uintptr_t>(w));
    v = ((((v << 2) - pc) >> 2) & 0x00FFFFFFu) | (kArmBl << 24);
    *w = v;
  }
  if (kCrc) {
    crc ^= v;
    crc = table[crc & 0xFF] ^ (crc >> 8);
    crc = table[crc & 0xFF] ^ (crc >> 8);
    crc = table[crc & 0xFF] ^ (crc >> 8);
    crc = table[crc & 0xFF] ^ (crc >> 8);
  }
  return crc;
}

// The pass over words [0, words) of a word-aligned block, two words per
// iteration (the loop's own test is a good part of a word's cost).
template <bool kBcj, bool kCrc>
inline uint32_t aligned_pass(uint8_t* buf, size_t words, uint32_t pc, const uint32_t* table,
                             uint32_t crc) {
  aligned_word* w = reinterpret_cast<aligned_word*>(buf);
  aligned_word* const end = w + words;
  const uint32_t pc_base = pc - static_cast<uint32_t>(reinterpret_cast<uintptr_t>(buf));
  if (words & 1) {
    crc = aligned_word_pass<kBcj, kCrc>(w, pc_base, table, crc);
    ++w;
  }
  for (; w != end; w += 2) {
    crc = aligned_word_pass<kBcj, kCrc>(w, pc_base, table, crc);
    crc = aligned_word_pass<kBcj, kCrc>(w + 1, pc_base, table, crc);
  }
  return crc;
}

}  // namespace

uint32_t block_filter_and_crc_bytewise(uint8_t* buf, size_t size, bool arm_bcj,
                                       uint32_t start_offset, bool with_crc) {
  const uint32_t* const table = xz_crc32_table_storage();
  uint32_t crc = 0xFFFFFFFFu;
  size_t i = 0;
  uint32_t pc = start_offset + 8;
  if ((reinterpret_cast<uintptr_t>(buf) & 3) == 0) {
    // The block starts on a word boundary (the first block of a payload
    // always does): its filter words are memory words, each read and written
    // with one aligned access. One loop per combination, so that none tests
    // the options per word.
    const size_t words = size / 4;
    if (arm_bcj && with_crc) {
      crc = aligned_pass<true, true>(buf, words, pc, table, crc);
    } else if (arm_bcj) {
      aligned_pass<true, false>(buf, words, pc, table, crc);
    } else if (with_crc) {
      crc = aligned_pass<false, true>(buf, words, pc, table, crc);
    }
    i = words * 4;
  } else if (arm_bcj) {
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

namespace {

#if !defined(__SSE2__)
// Without a branch on the instruction: a BL's word is replaced by its
// converted form (the top byte stays 0xEB; bits shifted out of the top of
// (word << 2) fall outside the 24-bit mask), other words by themselves.
inline uint32_t bcj_value(uint32_t w, uint32_t pc) {
  const uint32_t converted = ((((w << 2) - pc) >> 2) & 0x00FFFFFFu) | (kArmBl << 24);
  const uint32_t is_bl = 0u - static_cast<uint32_t>((w >> 24) == kArmBl);
  return w ^ ((w ^ converted) & is_bl);
}
#endif

#if defined(__SSE2__)
// Four words at once (the first at position pc - 8): convert all, keep the
// conversion where the top byte is 0xEB.
inline __m128i bcj_vector(__m128i v, uint32_t pc) {
  const __m128i pcs = _mm_add_epi32(_mm_set1_epi32(static_cast<int>(pc)), _mm_set_epi32(12, 8, 4, 0));
  const __m128i converted = _mm_or_si128(
      _mm_and_si128(_mm_srli_epi32(_mm_sub_epi32(_mm_slli_epi32(v, 2), pcs), 2),
                    _mm_set1_epi32(0x00FFFFFF)),
      _mm_set1_epi32(static_cast<int>(kArmBl << 24)));
  const __m128i is_bl = _mm_cmpeq_epi32(_mm_srli_epi32(v, 24), _mm_set1_epi32(kArmBl));
  return _mm_or_si128(_mm_and_si128(is_bl, converted), _mm_andnot_si128(is_bl, v));
}
#endif

// The filter on the four words of a 16-byte group at w (pc for the first).
inline void bcj_group(uint8_t* w, uint32_t pc) {
#if defined(__SSE2__)
  __m128i* const p = reinterpret_cast<__m128i*>(w);
  _mm_storeu_si128(p, bcj_vector(_mm_loadu_si128(p), pc));
#else
  for (uint32_t k = 0; k < 4; ++k) {
    uint32_t x = get_le32(w + 4 * k);
    x = bcj_value(x, pc + 4 * k);
    __builtin_memcpy(w + 4 * k, &x, 4);
  }
#endif
}

// Table k holds the CRC of a byte followed by k zero bytes; byte j of a
// 16-byte group goes through table 15 - j.
inline uint32_t crc_word(const uint32_t* t, uint32_t group_word, uint32_t w) {
  const uint32_t* const tw = t + (15 - 4 * group_word - 3) * 256;
  return tw[3 * 256 + (w & 0xFF)] ^ tw[2 * 256 + ((w >> 8) & 0xFF)] ^
         tw[1 * 256 + ((w >> 16) & 0xFF)] ^ tw[w >> 24];
}

#if defined(__x86_64__) && defined(__SSE2__)
#define XZ_CRC_CLMUL 1
// CRC-32 by folding with carry-less multiplication, for x86-64 processors
// that have it (checked at run time).
//
// A 16-byte group loaded little-endian is the group's polynomial reflected
// (bit 0 of byte 0 is the x^127 coefficient), the order of the .xz CRC. A
// running 128-bit remainder X = H x^64 + L moves forward over T more bits as
// X x^T = H x^(T+64) + L x^T, and with the constants (x^(T+63) mod P) and
// (x^(T-1) mod P) one carry-less multiply per half gives a value below
// x^96 congruent to it: the multiply of two reflected values yields the
// product times x, which the -1 in the exponents takes back. Four remainders
// run side by side (T = 512); at the end they fold into one, whose 16 bytes
// the table finishes together with the last bytes of the block.

// reflect(x^n mod P) in the high half of a 64-bit lane.
uint64_t clmul_constant(uint32_t n) {
  uint64_t r = 1;
  for (uint32_t i = 0; i < n; ++i) {
    r <<= 1;
    if (r & (uint64_t{1} << 32)) {
      r ^= 0x104C11DB7u;  // P, the CRC-32 polynomial
    }
  }
  uint32_t reflected = 0;
  for (uint32_t bit = 0; bit < 32; ++bit) {
    reflected |= static_cast<uint32_t>((r >> bit) & 1) << (31 - bit);
  }
  return static_cast<uint64_t>(reflected) << 32;
}

__attribute__((target("pclmul"))) inline __m128i fold(__m128i x, __m128i k) {
  return _mm_xor_si128(_mm_clmulepi64_si128(x, k, 0x00), _mm_clmulepi64_si128(x, k, 0x11));
}

__m128i fold_constants(uint32_t bits) {
  return _mm_set_epi64x(static_cast<long long>(clmul_constant(bits - 1)),
                        static_cast<long long>(clmul_constant(bits + 63)));
}

// The filter (when arm_bcj) on the group at w, which is stored back; the
// group's filtered value.
inline __m128i next_group(uint8_t* w, bool arm_bcj, uint32_t pc) {
  __m128i* const p = reinterpret_cast<__m128i*>(w);
  __m128i v = _mm_loadu_si128(p);
  if (arm_bcj) {
    v = bcj_vector(v, pc);
    _mm_storeu_si128(p, v);
  }
  return v;
}

// size >= 64.
__attribute__((target("pclmul"))) uint32_t filter_and_crc_clmul(uint8_t* buf, size_t size,
                                                                bool arm_bcj, uint32_t pc,
                                                                const uint32_t* t) {
  const __m128i k512 = fold_constants(512);
  const __m128i k384 = fold_constants(384);
  const __m128i k256 = fold_constants(256);
  const __m128i k128 = fold_constants(128);
  // The initial all-ones register goes into the first four bytes.
  __m128i x0 = _mm_xor_si128(next_group(buf, arm_bcj, pc), _mm_cvtsi32_si128(-1));
  __m128i x1 = next_group(buf + 16, arm_bcj, pc + 16);
  __m128i x2 = next_group(buf + 32, arm_bcj, pc + 32);
  __m128i x3 = next_group(buf + 48, arm_bcj, pc + 48);
  size_t i = 64;
  for (; size - i >= 64; i += 64) {
    const uint32_t at = pc + static_cast<uint32_t>(i);
    x0 = _mm_xor_si128(fold(x0, k512), next_group(buf + i, arm_bcj, at));
    x1 = _mm_xor_si128(fold(x1, k512), next_group(buf + i + 16, arm_bcj, at + 16));
    x2 = _mm_xor_si128(fold(x2, k512), next_group(buf + i + 32, arm_bcj, at + 32));
    x3 = _mm_xor_si128(fold(x3, k512), next_group(buf + i + 48, arm_bcj, at + 48));
  }
  __m128i x = _mm_xor_si128(_mm_xor_si128(fold(x0, k384), fold(x1, k256)),
                            _mm_xor_si128(fold(x2, k128), x3));
  for (; size - i >= 16; i += 16) {
    x = _mm_xor_si128(fold(x, k128), next_group(buf + i, arm_bcj, pc + static_cast<uint32_t>(i)));
  }
  uint8_t rest[16];
  _mm_storeu_si128(reinterpret_cast<__m128i*>(rest), x);
  uint32_t crc = 0;
  for (uint8_t byte : rest) {
    crc = crc_byte(t, crc, byte);
  }
  for (size_t j = i; arm_bcj && size - j >= 4; j += 4) {
    bcj_word(buf + j, pc + static_cast<uint32_t>(j));
  }
  for (; i < size; ++i) {
    crc = crc_byte(t, crc, buf[i]);
  }
  return ~crc;
}
#endif
}  // namespace

uint32_t block_filter_and_crc_sliced(uint8_t* buf, size_t size, bool arm_bcj,
                                     uint32_t start_offset, bool with_crc) {
#if XZ_CRC_CLMUL
  if (with_crc && size >= 64 && __builtin_cpu_supports("pclmul")) {
    return filter_and_crc_clmul(buf, size, arm_bcj, start_offset + 8, xz_crc32_table_storage());
  }
#endif
  return block_filter_and_crc_table16(buf, size, arm_bcj, start_offset, with_crc);
}

uint32_t block_filter_and_crc_table16(uint8_t* buf, size_t size, bool arm_bcj,
                                      uint32_t start_offset, bool with_crc) {
  const uint32_t* const t = xz_crc32_table_storage();
  uint32_t crc = 0xFFFFFFFFu;
  size_t i = 0;
  uint32_t pc = start_offset + 8;
  for (; size - i >= 16; i += 16, pc += 16) {
    uint8_t* const w = buf + i;
    if (arm_bcj) {
      bcj_group(w, pc);
    }
    const uint32_t v0 = get_le32(w), v1 = get_le32(w + 4), v2 = get_le32(w + 8),
                   v3 = get_le32(w + 12);
    if (with_crc) {
      crc = crc_word(t, 0, v0 ^ crc) ^ crc_word(t, 1, v1) ^ crc_word(t, 2, v2) ^ crc_word(t, 3, v3);
    }
  }
  // The last bytes: at most three more filter words, then single bytes.
  for (size_t j = i; arm_bcj && size - j >= 4; j += 4, pc += 4) {
    bcj_word(buf + j, pc);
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
#if !defined(BOOT_TARGET)
  if (xz_crc32_table_count() >= kCrc32Slices) {
    return block_filter_and_crc_sliced(buf, size, arm_bcj, start_offset, with_crc);
  }
#endif
  return block_filter_and_crc_bytewise(buf, size, arm_bcj, start_offset, with_crc);
}

}  // namespace xz
