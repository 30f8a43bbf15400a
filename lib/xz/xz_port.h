// What the decoder needs from the world it runs in: its memory, the storage
// of the CRC-32 table, and the fastest safe way to copy a short match.
//
// Memory: every block comes from boot_heap_alloc and goes back through
// boot_heap_free. In the image these are the boot program's bump heap (4-byte
// aligned blocks, none reused until all are released; the free does not look
// at the pointer); host tests supply their own.
//
// CRC-32 table: xz_crc32_table_storage() gives its words (see below). Each
// world has one small port file that defines it (xz_port_target.cpp reaches
// the image's bss table through global_offset_table, xz_port_host.cpp has a
// static array).
#pragma once

#include <stddef.h>
#include <stdint.h>

extern "C" {
void* boot_heap_alloc(int32_t size);
void boot_heap_free(void* p);
}

// XZ_X86: the x86 forms of the hot helpers (unaligned wide copies, selects
// instead of branches). XZ_PORTABLE forces the forms the image uses, so that
// host tests run those too.
#if (defined(__x86_64__) || defined(__i386__)) && !defined(XZ_PORTABLE)
#define XZ_X86 1
#else
#define XZ_X86 0
#endif

namespace xz {

// The CRC-32 tables: xz_crc32_table_storage() gives xz_crc32_table_count()
// tables of 256 words. The image has the one table only (1). A port may
// also keep the fifteen derived tables of slice-by-16 CRC after it (16; table
// k, entry i = CRC of byte i followed by k zero bytes), so that the block
// check does not dominate a host's decode time; the decoder uses them only
// when the port says they are there.
constexpr uint32_t kCrc32Slices = 16;
uint32_t* xz_crc32_table_storage();
uint32_t xz_crc32_table_count();

// Copies len (>= 1) bytes from src to dst, front to back, where src < dst and
// the two may overlap (an LZ77 match: src = dst - distance). room is the number
// of bytes from dst to the end of the writable area; a wide copy may write
// past dst + len but never past dst + room.
//
// x86 allows unaligned loads and stores, so matches whose distance is at
// least 16 (or 8) move sixteen (or eight) bytes at a time. The image is built with
// -mno-unaligned-access, so ARM copies byte by byte (four per iteration).
inline void copy_match(uint8_t* dst, const uint8_t* src, size_t len, size_t room) {
#if XZ_X86
  const size_t distance = static_cast<size_t>(dst - src);
  if (distance >= 16 && room >= len + 16) {
    uint8_t* const end = dst + len;
    do {
      uint64_t w[2];
      __builtin_memcpy(w, src, 16);
      __builtin_memcpy(dst, w, 16);
      src += 16;
      dst += 16;
    } while (dst < end);
    return;
  }
  if (distance >= 8 && room >= len + 8) {
    uint8_t* const end = dst + len;
    do {
      uint64_t w;
      __builtin_memcpy(&w, src, 8);
      __builtin_memcpy(dst, &w, 8);
      src += 8;
      dst += 8;
    } while (dst < end);
    return;
  }
  if (distance == 1 && room >= len + 8) {
    // A run of one byte value: broadcast it.
    const uint64_t w = 0x0101010101010101ull * *src;
    uint8_t* const end = dst + len;
    do {
      __builtin_memcpy(dst, &w, 8);
      dst += 8;
    } while (dst < end);
    return;
  }
#else
  (void)room;
#endif
#if defined(__arm__)
  // One loop of four byte copies, entered at the copy that leaves a whole
  // number of passes: the first pass copies (len - 1) % 4 + 1 bytes. The
  // computed jump (pc reads as the jump's address + 8, each copy is two
  // instructions) replaces the tests of len's low bits; each byte is read
  // after the bytes before it are written, so that overlapping copies
  // (distance < 4) repeat the pattern.
  uint32_t t;
  const uint32_t skip = (0u - static_cast<uint32_t>(len)) & 3;
  uint32_t passes = (static_cast<uint32_t>(len) + 3) >> 2;
  // volatile: the outputs are dead after the loop, the stores are not.
  __asm__ volatile(
      ".syntax unified\n\t"
      "add pc, pc, %[skip], lsl #3\n\t"
      "nop\n"
      "1:\n\t"
      "ldrb %[t], [%[src]], #1\n\t"
      "strb %[t], [%[dst]], #1\n\t"
      "ldrb %[t], [%[src]], #1\n\t"
      "strb %[t], [%[dst]], #1\n\t"
      "ldrb %[t], [%[src]], #1\n\t"
      "strb %[t], [%[dst]], #1\n\t"
      "ldrb %[t], [%[src]], #1\n\t"
      "strb %[t], [%[dst]], #1\n\t"
      "subs %[n], %[n], #1\n\t"
      "bne 1b"
      : [t] "=&r"(t), [src] "+r"(src), [dst] "+r"(dst), [n] "+r"(passes)
      : [skip] "r"(skip)
      : "cc", "memory");
#else
  if (len & 1) {
    *dst++ = *src++;
  }
  if (len & 2) {
    const uint8_t a = src[0];
    dst[0] = a;
    const uint8_t b = src[1];
    dst[1] = b;
    src += 2;
    dst += 2;
  }
  // Each byte is read after the bytes before it are written, so that
  // overlapping copies (distance < 4) repeat the pattern.
  for (len >>= 2; len != 0; --len) {
    const uint8_t a = src[0];
    dst[0] = a;
    const uint8_t b = src[1];
    dst[1] = b;
    const uint8_t c = src[2];
    dst[2] = c;
    const uint8_t d = src[3];
    dst[3] = d;
    src += 4;
    dst += 4;
  }
#endif
}

}  // namespace xz
