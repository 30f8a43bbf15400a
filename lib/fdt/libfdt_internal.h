// Inside the device-tree library: the checked view of a blob that every call
// works on once fdt_check_header's tests have passed.
#ifndef LIB_FDT_LIBFDT_INTERNAL_H
#define LIB_FDT_LIBFDT_INTERNAL_H

#include "lib/fdt/libfdt.h"

namespace fdt_detail {

constexpr uint32_t int_max = 0x7fffffff;

// Where the blocks lie. The structure block's readable size is size_dt_struct
// from version 17 on; version 16 has no such field, and its structure block
// may then be read up to totalsize. The same holds for the strings block,
// whose size field only version 17 readers trust.
struct blob_layout {
    const uint8_t* blob;
    uint32_t version;
    uint32_t totalsize;
    uint32_t struct_offset;
    uint32_t struct_size;
    uint32_t strings_offset;
    uint32_t strings_size;
    uint32_t rsvmap_offset;
};

// 0 and *layout filled when the header passes fdt_check_header's tests, else
// the negative code that fdt_check_header returns.
int read_layout(const void* fdt, blob_layout* layout);

// checklen bytes at offset in the structure block, or NULL.
const uint8_t* struct_bytes(const blob_layout& layout, int offset, uint32_t checklen);

// fdt_next_tag on a checked blob.
uint32_t next_tag(const blob_layout& layout, int offset, int* nextoffset);

// The offset after the FDT_BEGIN_NODE (FDT_PROP) token at offset, or
// -FDT_ERR_BADOFFSET when offset is negative, unaligned or not at one.
int check_node_offset(const blob_layout& layout, int offset);
int check_prop_offset(const blob_layout& layout, int offset);

// fdt_next_node on a checked blob.
int next_node(const blob_layout& layout, int offset, int* depth);

// fdt_get_string on a checked blob.
const char* get_string(const blob_layout& layout, int stroffset, int* lenp);

}

#endif
