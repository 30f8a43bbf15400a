// Little-endian fields at any alignment, read byte by byte (firmware logs
// and the image's own size word need not be aligned).
#pragma once

#include <stdint.h>

namespace uefi_stub {

inline uint32_t read_le16(const uint8_t* p) { return p[0] | (uint32_t{p[1]} << 8); }

inline uint32_t read_le32(const uint8_t* p) {
  return p[0] | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
}

}  // namespace uefi_stub
