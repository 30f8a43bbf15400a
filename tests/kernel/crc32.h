// CRC-32 as the .xz and gzip formats use it: reflected polynomial 0xEDB88320,
// initial value and final XOR 0xFFFFFFFF. crc32("123456789") = 0xCBF43926.
#ifndef TESTS_KERNEL_CRC32_H
#define TESTS_KERNEL_CRC32_H

#include <stddef.h>
#include <stdint.h>

constexpr uint32_t CRC32_POLY_REFLECTED = 0xedb88320u;

struct crc32_table {
  uint32_t entry[256];
};

void crc32_make_table(crc32_table& table);
// Continues a CRC: pass 0 to start; the result is the finished CRC of all bytes so far.
uint32_t crc32_update(const crc32_table& table, uint32_t crc, const uint8_t* data, size_t len);

#endif
