// Host worlds (tests, fuzz targets, tools, benchmarks): the CRC-32 table and
// its fifteen slice-by-16 companions are a static array of this file. The
// heap comes from whoever links the decoder.
#include <stdint.h>

#include "lib/xz/xz_port.h"

namespace xz {
namespace {
uint32_t crc32_table[256 * kCrc32Slices];
}

uint32_t* xz_crc32_table_storage() { return crc32_table; }

uint32_t xz_crc32_table_count() { return kCrc32Slices; }

}  // namespace xz
