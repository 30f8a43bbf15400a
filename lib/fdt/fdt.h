// The flattened device-tree format: header, memory-reservation entries and the
// tokens of the structure block. Every word in a blob is big-endian; read the
// fields with fdt32_ld/fdt64_ld at the offsets these records give, never
// through a pointer to the record (a blob need not be aligned for the
// processor's wide loads).
#ifndef LIB_FDT_FDT_H
#define LIB_FDT_FDT_H

#include <stddef.h>
#include "lib/fdt/libfdt_env.h"

// The blob's header; fields from size_dt_strings on exist from version 3, and
// size_dt_struct from version 17.
struct fdt_header {
    fdt32_t magic;              // FDT_MAGIC
    fdt32_t totalsize;          // bytes of the whole blob
    fdt32_t off_dt_struct;      // structure block, from the blob's start
    fdt32_t off_dt_strings;     // strings block, from the blob's start
    fdt32_t off_mem_rsvmap;     // memory-reservation block, from the blob's start
    fdt32_t version;            // format version of this blob
    fdt32_t last_comp_version;  // oldest version this blob stays compatible with
    fdt32_t boot_cpuid_phys;    // physical ID of the boot CPU
    fdt32_t size_dt_strings;    // bytes of the strings block
    fdt32_t size_dt_struct;     // bytes of the structure block
};

// One entry of the memory-reservation block; an entry of size 0 ends it.
struct fdt_reserve_entry {
    fdt64_t address;
    fdt64_t size;
};

// FDT_BEGIN_NODE: the tag, then the node's name with its NUL, padded to 4.
struct fdt_node_header {
    fdt32_t tag;
};

// FDT_PROP: the tag, the value's length, the name's offset in the strings
// block, then the value, padded to 4.
struct fdt_property {
    fdt32_t tag;
    fdt32_t len;
    fdt32_t nameoff;
};

static_assert(sizeof(fdt_header) == 40, "fdt_header is ten words");
static_assert(offsetof(fdt_header, totalsize) == 4, "fdt_header layout");
static_assert(offsetof(fdt_header, off_dt_struct) == 8, "fdt_header layout");
static_assert(offsetof(fdt_header, off_dt_strings) == 12, "fdt_header layout");
static_assert(offsetof(fdt_header, off_mem_rsvmap) == 16, "fdt_header layout");
static_assert(offsetof(fdt_header, version) == 20, "fdt_header layout");
static_assert(offsetof(fdt_header, last_comp_version) == 24, "fdt_header layout");
static_assert(offsetof(fdt_header, boot_cpuid_phys) == 28, "fdt_header layout");
static_assert(offsetof(fdt_header, size_dt_strings) == 32, "fdt_header layout");
static_assert(offsetof(fdt_header, size_dt_struct) == 36, "fdt_header layout");
static_assert(sizeof(fdt_reserve_entry) == 16, "fdt_reserve_entry is two doublewords");
static_assert(offsetof(fdt_reserve_entry, size) == 8, "fdt_reserve_entry layout");
static_assert(sizeof(fdt_node_header) == 4, "fdt_node_header is the tag");
static_assert(sizeof(fdt_property) == 12, "fdt_property is three words before the value");

constexpr uint32_t FDT_MAGIC = 0xd00dfeed;

// Tokens of the structure block.
constexpr uint32_t FDT_BEGIN_NODE = 0x1;
constexpr uint32_t FDT_END_NODE = 0x2;
constexpr uint32_t FDT_PROP = 0x3;
constexpr uint32_t FDT_NOP = 0x4;
constexpr uint32_t FDT_END = 0x9;

// Tokens and values in the structure block are aligned to 4 bytes.
constexpr uint32_t FDT_TAGSIZE = sizeof(fdt32_t);
constexpr uint32_t FDT_TAGALIGN(uint32_t offset)
{
    return (offset + FDT_TAGSIZE - 1) & ~(FDT_TAGSIZE - 1);
}

// Header sizes by version: up to boot_cpuid_phys (version 2), up to
// size_dt_strings (versions 3 to 16), all ten words (17 on).
constexpr uint32_t FDT_V1_SIZE = 7 * sizeof(fdt32_t);
constexpr uint32_t FDT_V2_SIZE = FDT_V1_SIZE + sizeof(fdt32_t);
constexpr uint32_t FDT_V3_SIZE = FDT_V2_SIZE + sizeof(fdt32_t);
constexpr uint32_t FDT_V16_SIZE = FDT_V3_SIZE;
constexpr uint32_t FDT_V17_SIZE = FDT_V16_SIZE + sizeof(fdt32_t);

#endif
