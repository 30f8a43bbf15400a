// Byte-order helpers that read through bytes, so they work at any alignment.
#ifndef TESTS_KERNEL_BYTE_ORDER_H
#define TESTS_KERNEL_BYTE_ORDER_H

#include <stdint.h>

inline uint32_t load_be32(const uint8_t* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | uint32_t{p[3]};
}

inline uint32_t load_le32(const uint8_t* p) {
  return uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
}

#endif
