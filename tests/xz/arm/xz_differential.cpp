// The differential run's ARM side: decodes every case of xz_cases.bin (in
// the emulator's working folder, read through semihosting) with the image's
// decoder, heap and CRC-32 table word, and writes one result per case to
// xz_results.bin. The host compares them with its own decoder's
// (xz_arm_diff compare). Exit status 0 when both files were handled whole;
// the verdict on the results is the host's.
#include <stddef.h>
#include <stdint.h>

#include "image/global_offset_table.h"
#include "image/layout.h"
#include "lib/boot_string.h"
#include "lib/semihosting.h"
#include "lib/xz/xz.h"
#include "tests/runtime/arm/test_io.h"
#include "tests/xz/xz_arm_cases.h"

extern "C" {
// Stand-in for the image's table: only the heap's and the CRC table's words.
uintptr_t global_offset_table[GOT_WORD_COUNT];
}

namespace {

uintptr_t heap_start, heap_bound, heap_next;
int32_t heap_live_count;
uint32_t xz_crc32_table[256];
alignas(8) uint8_t heap[DECOMPRESSOR_HEAP_SIZE];

// The output room, then guard bytes that no decode may change.
constexpr size_t kGuardSize = 64;
constexpr uint8_t kGuardByte = 0xA5;
alignas(8) uint8_t output[kXzCaseRoomMax + kGuardSize];
alignas(8) uint8_t input[kXzCaseInputMax];

int32_t open_file(const char* name, uint32_t mode) {
  const uint32_t block[3] = {reinterpret_cast<uint32_t>(name), mode, strlen(name)};
  return static_cast<int32_t>(semihosting_call(SEMIHOSTING_SYS_OPEN, block));
}

void close_file(int32_t handle) {
  const uint32_t block[1] = {static_cast<uint32_t>(handle)};
  semihosting_call(SEMIHOSTING_SYS_CLOSE, block);
}

bool read_exact(int32_t handle, void* buf, uint32_t size) {
  const uint32_t block[3] = {static_cast<uint32_t>(handle), reinterpret_cast<uint32_t>(buf), size};
  return size == 0 || semihosting_call(SEMIHOSTING_SYS_READ, block) == 0;
}

bool write_exact(int32_t handle, const void* buf, uint32_t size) {
  const uint32_t block[3] = {static_cast<uint32_t>(handle), reinterpret_cast<uint32_t>(buf), size};
  return semihosting_call(SEMIHOSTING_SYS_WRITE, block) == 0;
}

bool guard_intact(uint32_t room) {
  for (size_t i = 0; i < kGuardSize; ++i) {
    if (output[room + i] != kGuardByte) {
      return false;
    }
  }
  return true;
}

xz_case_result decode_case(uint32_t input_size, uint32_t room) {
  heap_next = 0;
  heap_live_count = 0;
  memset(output, 0, room);
  memset(output + room, kGuardByte, kGuardSize);
  xz_case_result r = {};
  xz_dec* dec = xz_dec_init(XZ_SINGLE, 0);
  xz_buf b = {input, 0, input_size, output, 0, room};
  r.ret = xz_dec_run(dec, &b);
  xz_dec_end(dec);
  r.in_pos = b.in_pos;
  r.out_pos = b.out_pos;
  r.out_fnv1a = xz_case_fnv1a(output, b.out_pos);
  r.out_crc32 = xz_crc32(output, b.out_pos, 0);
  r.flags = (heap_live_count == 0 ? kXzCaseHeapReleased : 0) |
            (guard_intact(room) ? kXzCaseGuardIntact : 0);
  r.room_fnv1a = xz_case_fnv1a(output, room);
  return r;
}

}  // namespace

extern "C" int test_main() {
  global_offset_table[GOT_HEAP_NEXT] = reinterpret_cast<uintptr_t>(&heap_next);
  global_offset_table[GOT_HEAP_LIVE_COUNT] = reinterpret_cast<uintptr_t>(&heap_live_count);
  global_offset_table[GOT_XZ_CRC32_TABLE] = reinterpret_cast<uintptr_t>(xz_crc32_table);
  global_offset_table[GOT_HEAP_BOUND] = reinterpret_cast<uintptr_t>(&heap_bound);
  global_offset_table[GOT_HEAP_START] = reinterpret_cast<uintptr_t>(&heap_start);
  heap_start = reinterpret_cast<uintptr_t>(heap);
  heap_bound = heap_start + sizeof heap;
  xz_crc32_init();

  const int32_t cases = open_file("xz_cases.bin", SEMIHOSTING_OPEN_MODE_RB);
  const int32_t results = open_file("xz_results.bin", SEMIHOSTING_OPEN_MODE_WB);
  if (cases < 0 || results < 0) {
    test_print("xz_differential: cannot open xz_cases.bin or xz_results.bin\n");
    return 1;
  }
  xz_cases_header header;
  if (!read_exact(cases, &header, sizeof header) || header.magic != kXzCasesMagic) {
    test_print("xz_differential: xz_cases.bin has no cases header\n");
    return 1;
  }
  for (uint32_t i = 0; i < header.count; ++i) {
    xz_case_header c;
    if (!read_exact(cases, &c, sizeof c) || c.input_size > kXzCaseInputMax ||
        c.output_room > kXzCaseRoomMax ||
        !read_exact(cases, input, (c.input_size + 3) & ~3u)) {
      test_print("xz_differential: bad case ");
      test_print_hex(i);
      test_print("\n");
      return 1;
    }
    const xz_case_result r = decode_case(c.input_size, c.output_room);
    if (!write_exact(results, &r, sizeof r)) {
      test_print("xz_differential: cannot write xz_results.bin\n");
      return 1;
    }
  }
  close_file(cases);
  close_file(results);
  test_print("xz_differential: cases decoded: ");
  test_print_hex(header.count);
  test_print("\n");
  return 0;
}
