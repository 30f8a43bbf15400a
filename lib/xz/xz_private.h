// Internals shared by the decoder's files: byte-order helpers, the LZMA2
// decoder state and the passes over a decoded block.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "lib/xz/xz.h"

namespace xz {

// On-wire integers, read a byte at a time so that any alignment works.
inline uint32_t get_le32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

inline uint32_t get_be32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 |
         static_cast<uint32_t>(p[2]) << 8 | static_cast<uint32_t>(p[3]);
}

inline uint32_t get_be16(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) << 8 | static_cast<uint32_t>(p[1]);
}

// Layout of the LZMA probability array (counts of 16-bit probabilities).
// One flat array reached from one base pointer keeps the hot loop's register
// use low.
constexpr uint32_t kStates = 12;
constexpr uint32_t kPosStatesMax = 16;
constexpr uint32_t kLenToDistStates = 4;
constexpr uint32_t kLiteralCoderSize = 0x300;
constexpr uint32_t kLcLpMax = 4;

// A length coder: choice, choice2, low[16][8], mid[16][8], high[256].
constexpr uint32_t kLenChoice = 0;
constexpr uint32_t kLenChoice2 = 1;
constexpr uint32_t kLenLow = 2;
constexpr uint32_t kLenMid = kLenLow + kPosStatesMax * 8;
constexpr uint32_t kLenHigh = kLenMid + kPosStatesMax * 8;
constexpr uint32_t kLenCoderSize = kLenHigh + 256;

constexpr uint32_t kProbIsMatch = 0;  // [state][pos_state]
constexpr uint32_t kProbIsRep = kProbIsMatch + kStates * kPosStatesMax;
constexpr uint32_t kProbIsRep0 = kProbIsRep + kStates;
constexpr uint32_t kProbIsRep1 = kProbIsRep0 + kStates;
constexpr uint32_t kProbIsRep2 = kProbIsRep1 + kStates;
constexpr uint32_t kProbIsRep0Long = kProbIsRep2 + kStates;  // [state][pos_state]
constexpr uint32_t kProbDistSlot = kProbIsRep0Long + kStates * kPosStatesMax;  // [4][64]
// Reverse bit trees of the distance slots 4 to 13 (the slot's extra bits).
constexpr uint32_t kProbDistSpecial = kProbDistSlot + kLenToDistStates * 64;
constexpr uint32_t kDistSpecialSize = 114;
constexpr uint32_t kProbDistAlign = kProbDistSpecial + kDistSpecialSize;
constexpr uint32_t kProbMatchLen = kProbDistAlign + 16;
constexpr uint32_t kProbRepLen = kProbMatchLen + kLenCoderSize;
constexpr uint32_t kProbLiteral = kProbRepLen + kLenCoderSize;
constexpr uint32_t kProbCount = kProbLiteral + (kLiteralCoderSize << kLcLpMax);

// The most input one LZMA symbol can take: every bit decoded reads at most one
// byte (a normalisation before the bit), and the longest symbol is a match
// with the largest distance: is_match, is_rep, 10 length bits, 6 slot bits,
// 26 direct bits and 4 align bits = 48 bits.
constexpr uint32_t kSymbolInputMax = 48;

// LZMA2 decoder state. Lives in one heap block next to the stream state.
struct lzma2_dec {
  uint16_t probs[kProbCount];
  // LZMA state between chunks: state number and the four last distances
  // (0-based: a distance d copies from d + 1 bytes back).
  uint32_t state;
  uint32_t rep0, rep1, rep2, rep3;
  // Literal context bits, literal position bits, position bits.
  uint32_t lc, lp, pb;
  // The end of a chunk near the end of the input is decoded from a copy here,
  // padded with zeros, so that the hot loop never reads past the input.
  uint8_t tail[2 * kSymbolInputMax];
};

// Decodes the LZMA2 data of one block from in[0, in_end) to out[0, out_end)
// up to and including the end-of-data control byte; the dictionary starts at
// the block's first output byte. On return *in_pos and *out_pos tell how far
// decoding got. Results: XZ_OK (end of the data reached), XZ_DATA_ERROR,
// XZ_BUF_ERROR (the output does not fit).
xz_ret lzma2_decode_block(lzma2_dec* s, const uint8_t* in, const uint8_t* in_end, size_t* in_pos,
                          uint8_t* out, uint8_t* out_end, size_t* out_pos);

// The pass over a decoded block: undoes the ARM BCJ filter when arm_bcj is
// set (start_offset is the filter's start offset) and returns the CRC-32 of
// the filtered bytes when with_crc is set (0 otherwise), in one walk.
uint32_t block_filter_and_crc(uint8_t* buf, size_t size, bool arm_bcj, uint32_t start_offset,
                              bool with_crc);

// The ways of that pass: a byte at a time through the 256-word table (the
// image); on hosts (which have all, so that tests can compare them) sixteen
// bytes at a time through the slice-by-16 tables, or by carry-less
// multiplication where the processor has it (_sliced picks the best).
uint32_t block_filter_and_crc_bytewise(uint8_t* buf, size_t size, bool arm_bcj,
                                       uint32_t start_offset, bool with_crc);
uint32_t block_filter_and_crc_table16(uint8_t* buf, size_t size, bool arm_bcj,
                                      uint32_t start_offset, bool with_crc);
uint32_t block_filter_and_crc_sliced(uint8_t* buf, size_t size, bool arm_bcj,
                                     uint32_t start_offset, bool with_crc);

}  // namespace xz
