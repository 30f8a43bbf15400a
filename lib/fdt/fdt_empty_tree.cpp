// A tree with nothing but an empty root node, ready for editing.
#include "lib/fdt/libfdt_internal.h"

extern "C" int fdt_create_empty_tree(void* buf, int bufsize)
{
    // Header, an empty reservation block (its terminator), and the structure
    // block: FDT_BEGIN_NODE with the root's empty name, FDT_END_NODE, FDT_END.
    constexpr uint32_t rsv_at = sizeof(fdt_header);
    constexpr uint32_t struct_at = rsv_at + sizeof(fdt_reserve_entry);
    constexpr uint32_t struct_size = 4 * FDT_TAGSIZE;
    constexpr uint32_t needed = struct_at + struct_size;
    if (bufsize < 0 || static_cast<uint32_t>(bufsize) < needed)
        return -FDT_ERR_NOSPACE;

    uint8_t* blob = static_cast<uint8_t*>(buf);
    memset(blob, 0, needed);
    fdt32_st(blob + offsetof(fdt_header, magic), FDT_MAGIC);
    fdt32_st(blob + offsetof(fdt_header, totalsize), static_cast<uint32_t>(bufsize));
    fdt32_st(blob + offsetof(fdt_header, off_dt_struct), struct_at);
    fdt32_st(blob + offsetof(fdt_header, off_dt_strings), needed);
    fdt32_st(blob + offsetof(fdt_header, off_mem_rsvmap), rsv_at);
    fdt32_st(blob + offsetof(fdt_header, version), 17);
    fdt32_st(blob + offsetof(fdt_header, last_comp_version), 16);
    fdt32_st(blob + offsetof(fdt_header, size_dt_struct), struct_size);
    fdt32_st(blob + struct_at, FDT_BEGIN_NODE);
    fdt32_st(blob + struct_at + 2 * FDT_TAGSIZE, FDT_END_NODE);
    fdt32_st(blob + struct_at + 3 * FDT_TAGSIZE, FDT_END);
    return 0;
}
