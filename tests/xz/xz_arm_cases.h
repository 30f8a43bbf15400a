// The files between the host and the ARM decoder of the differential run
// (xz_arm_differential.sh): the cases, made on the host, and the ARM
// program's results, one record per case in the same order. All words are
// little-endian, as both sides are.
//
//   cases:   xz_cases_header, then per case an xz_case_header and its input
//            bytes, padded with zeros to a multiple of four;
//   results: xz_case_result per case.
#ifndef TESTS_XZ_XZ_ARM_CASES_H
#define TESTS_XZ_XZ_ARM_CASES_H

#include <stddef.h>
#include <stdint.h>

constexpr uint32_t kXzCasesMagic = 0x43445A58;  // "XZDC"
// Limits the ARM program's buffers set: the largest input and output room.
constexpr uint32_t kXzCaseInputMax = 1u << 20;
constexpr uint32_t kXzCaseRoomMax = 256u << 10;

struct xz_cases_header {
  uint32_t magic;
  uint32_t count;
};

struct xz_case_header {
  uint32_t input_size;
  uint32_t output_room;  // out_size handed to the decoder
};

// What one decode gave: xz_dec_run's result and positions, two hashes of
// out[0, out_pos), the checks of the decoder's manners, and a hash of the
// whole output room (zeros before the decode). The room holds what a failed
// block left too: only a decoder built with the image's forms of the hot
// helpers (XZ_PORTABLE) writes it exactly as the ARM code does, the x86
// forms' wide copies write past a match within the room.
struct xz_case_result {
  uint32_t ret;
  uint32_t in_pos;
  uint32_t out_pos;
  uint32_t out_fnv1a;
  uint32_t out_crc32;
  uint32_t flags;
  uint32_t room_fnv1a;
};

constexpr uint32_t kXzCaseHeapReleased = 1;  // every heap block was given back
constexpr uint32_t kXzCaseGuardIntact = 2;   // nothing written past the room
constexpr uint32_t kXzCaseFlagsGood = kXzCaseHeapReleased | kXzCaseGuardIntact;

static_assert(sizeof(xz_cases_header) == 8, "cases header layout");
static_assert(sizeof(xz_case_header) == 8, "case header layout");
static_assert(sizeof(xz_case_result) == 28, "result layout");

// FNV-1a over buf[0, size): a hash of the output independent of the
// decoder's own CRC code.
inline uint32_t xz_case_fnv1a(const uint8_t* buf, size_t size) {
  uint32_t h = 0x811C9DC5u;
  for (size_t i = 0; i < size; ++i) {
    h = (h ^ buf[i]) * 0x01000193u;
  }
  return h;
}

#endif
