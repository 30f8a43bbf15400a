// The image: the CRC-32 table is the bss array xz_crc32_table, reached through
// its global_offset_table word like every other boot-program global (the
// decoder runs after the table has been fixed up by the load offset).
#include <stdint.h>

#include "image/global_offset_table.h"
#include "lib/xz/xz_port.h"

namespace xz {

uint32_t* xz_crc32_table_storage() { return got_word<uint32_t>(GOT_XZ_CRC32_TABLE); }

uint32_t xz_crc32_table_count() { return 1; }

}  // namespace xz
