// CRC-32 of the .xz format (reflected polynomial 0xEDB88320, initial and
// final XOR with all ones), from a 256-word table computed at run time so that
// the image carries no table.
#include <stddef.h>
#include <stdint.h>

#include "lib/xz/xz.h"
#include "lib/xz/xz_port.h"

extern "C" void xz_crc32_init(void) {
  constexpr uint32_t kPolynomial = 0xEDB88320u;
  uint32_t* const table = xz::xz_crc32_table_storage();
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t r = i;
    for (int bit = 0; bit < 8; ++bit) {
      r = (r >> 1) ^ (kPolynomial & (0u - (r & 1)));
    }
    table[i] = r;
  }
  for (uint32_t k = 1; k < xz::xz_crc32_table_count(); ++k) {
    for (uint32_t i = 0; i < 256; ++i) {
      const uint32_t prev = table[(k - 1) * 256 + i];
      table[k * 256 + i] = (prev >> 8) ^ table[prev & 0xFF];
    }
  }
}

extern "C" uint32_t xz_crc32(const uint8_t* buf, size_t size, uint32_t crc) {
  const uint32_t* const table = xz::xz_crc32_table_storage();
  crc = ~crc;
  for (size_t i = 0; i < size; ++i) {
    crc = table[(crc ^ buf[i]) & 0xFF] ^ (crc >> 8);
  }
  return ~crc;
}
