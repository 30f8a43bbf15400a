// Table-driven CRC-32. The table is built at run time into the caller's
// memory (the kernel's stack), so the image carries no initialised data.
#include "tests/kernel/crc32.h"

void crc32_make_table(crc32_table& table) {
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t value = i;
    for (int bit = 0; bit < 8; ++bit) value = (value >> 1) ^ (CRC32_POLY_REFLECTED & (0u - (value & 1u)));
    table.entry[i] = value;
  }
}

uint32_t crc32_update(const crc32_table& table, uint32_t crc, const uint8_t* data, size_t len) {
  crc = ~crc;
  for (size_t i = 0; i < len; ++i) crc = table.entry[(crc ^ data[i]) & 0xff] ^ (crc >> 8);
  return ~crc;
}
