// Header check and the walk over the structure block's tokens: the part of the
// device-tree library that every other call goes through.
#include "lib/fdt/libfdt_internal.h"

namespace fdt_detail {

namespace {

// A block [offset, offset + size) lies after the header and inside the blob.
bool block_inside(uint32_t header_size, uint32_t totalsize, uint32_t offset, uint32_t size)
{
    return offset >= header_size && offset <= totalsize && size <= totalsize - offset;
}

}

int read_layout(const void* fdt, blob_layout* layout)
{
    // Tokens and reservation entries are laid out for 8-byte alignment of the
    // blob; a tree elsewhere is refused as a whole rather than read in part.
    if (reinterpret_cast<uintptr_t>(fdt) & 7)
        return -FDT_ERR_ALIGNMENT;
    if (fdt_magic(fdt) != FDT_MAGIC)
        return -FDT_ERR_BADMAGIC;

    // Version and last_comp_version sit in the first seven words: read them
    // only when totalsize says the blob has those.
    uint32_t totalsize = fdt_totalsize(fdt);
    if (totalsize < FDT_V1_SIZE)
        return -FDT_ERR_TRUNCATED;
    uint32_t version = fdt_version(fdt);
    // A blob cannot stay compatible with a version later than its own.
    uint32_t last_comp_version = fdt_last_comp_version(fdt);
    if (version < FDT_FIRST_SUPPORTED_VERSION || last_comp_version > FDT_LAST_SUPPORTED_VERSION ||
        version < last_comp_version)
        return -FDT_ERR_BADVERSION;

    uint32_t header_size = fdt_header_size_(version);
    if (totalsize < header_size || totalsize > int_max)
        return -FDT_ERR_TRUNCATED;

    uint32_t rsvmap_offset = fdt_off_mem_rsvmap(fdt);
    if (!block_inside(header_size, totalsize, rsvmap_offset, 0))
        return -FDT_ERR_TRUNCATED;

    uint32_t struct_offset = fdt_off_dt_struct(fdt);
    uint32_t struct_size = version >= 17 ? fdt_size_dt_struct(fdt) : 0;
    if (!block_inside(header_size, totalsize, struct_offset, struct_size))
        return -FDT_ERR_TRUNCATED;
    if (version < 17)
        struct_size = totalsize - struct_offset;

    uint32_t strings_offset = fdt_off_dt_strings(fdt);
    uint32_t strings_size = fdt_size_dt_strings(fdt);
    if (!block_inside(header_size, totalsize, strings_offset, strings_size))
        return -FDT_ERR_TRUNCATED;
    if (version < 17)
        strings_size = totalsize - strings_offset;

    layout->blob = static_cast<const uint8_t*>(fdt);
    layout->version = version;
    layout->totalsize = totalsize;
    layout->struct_offset = struct_offset;
    layout->struct_size = struct_size;
    layout->strings_offset = strings_offset;
    layout->strings_size = strings_size;
    layout->rsvmap_offset = rsvmap_offset;
    return 0;
}

const uint8_t* struct_bytes(const blob_layout& layout, int offset, uint32_t checklen)
{
    if (offset < 0)
        return nullptr;
    uint32_t start = static_cast<uint32_t>(offset);
    if (start > layout.struct_size || checklen > layout.struct_size - start)
        return nullptr;
    return layout.blob + layout.struct_offset + start;
}

uint32_t next_tag(const blob_layout& layout, int offset, int* nextoffset)
{
    *nextoffset = -FDT_ERR_TRUNCATED;
    const uint8_t* tag_bytes = struct_bytes(layout, offset, FDT_TAGSIZE);
    if (!tag_bytes)
        return FDT_END;
    uint32_t tag = fdt32_ld(tag_bytes);

    // From here on, whatever runs past the block is damaged structure.
    *nextoffset = -FDT_ERR_BADSTRUCTURE;
    uint32_t start = static_cast<uint32_t>(offset);
    uint32_t end = start + FDT_TAGSIZE;  // start is at most struct_size - 4 here
    switch (tag) {
    case FDT_BEGIN_NODE: {
        // The name, NUL included, must end inside the block.
        uint32_t room = layout.struct_size - end;
        const void* nul = memchr(layout.blob + layout.struct_offset + end, '\0', room);
        if (!nul)
            return FDT_END;
        end += static_cast<uint32_t>(static_cast<const uint8_t*>(nul) - (layout.blob + layout.struct_offset + end)) + 1;
        break;
    }
    case FDT_PROP: {
        const uint8_t* len_bytes = struct_bytes(layout, static_cast<int>(end), sizeof(fdt32_t));
        if (!len_bytes)
            return FDT_END;
        uint32_t len = fdt32_ld(len_bytes);
        // Length and name offset, then the value; all of it inside the block.
        uint32_t room = layout.struct_size - end;
        if (len > room || room - len < sizeof(fdt_property) - FDT_TAGSIZE)
            return FDT_END;
        end += sizeof(fdt_property) - FDT_TAGSIZE + len;
        break;
    }
    case FDT_END:
    case FDT_END_NODE:
    case FDT_NOP:
        break;
    default:
        return FDT_END;
    }

    // end <= struct_size <= int_max; rounding up to the tag alignment can only
    // pass int_max when end is int_max itself.
    uint32_t aligned = FDT_TAGALIGN(end);
    if (aligned > int_max)
        return FDT_END;
    *nextoffset = static_cast<int>(aligned);
    return tag;
}

int check_node_offset(const blob_layout& layout, int offset)
{
    int next;
    if (offset < 0 || (offset % static_cast<int>(FDT_TAGSIZE)) != 0 || next_tag(layout, offset, &next) != FDT_BEGIN_NODE)
        return -FDT_ERR_BADOFFSET;
    return next;
}

int check_prop_offset(const blob_layout& layout, int offset)
{
    int next;
    if (offset < 0 || (offset % static_cast<int>(FDT_TAGSIZE)) != 0 || next_tag(layout, offset, &next) != FDT_PROP)
        return -FDT_ERR_BADOFFSET;
    return next;
}

int next_node(const blob_layout& layout, int offset, int* depth)
{
    int next = 0;
    if (offset >= 0) {
        next = check_node_offset(layout, offset);
        if (next < 0)
            return next;
    }

    // Every token moves next strictly forward, so the walk ends.
    for (;;) {
        offset = next;
        uint32_t tag = next_tag(layout, offset, &next);
        switch (tag) {
        case FDT_PROP:
        case FDT_NOP:
            break;
        case FDT_BEGIN_NODE:
            if (depth)
                ++*depth;
            return offset;
        case FDT_END_NODE:
            if (depth && --*depth < 0)
                return next;
            break;
        case FDT_END:
            // The end of the tree, or a token that ran out of block. A walk
            // without depth that finds the block simply used up treats it as
            // the end of the tree.
            if (next >= 0 || (next == -FDT_ERR_TRUNCATED && !depth))
                return -FDT_ERR_NOTFOUND;
            return next;
        }
    }
}

}

using namespace fdt_detail;

extern "C" int fdt_check_header(const void* fdt)
{
    blob_layout layout;
    return read_layout(fdt, &layout);
}

extern "C" const void* fdt_offset_ptr(const void* fdt, int offset, unsigned int checklen)
{
    blob_layout layout;
    if (read_layout(fdt, &layout) < 0)
        return nullptr;
    return struct_bytes(layout, offset, checklen);
}

extern "C" uint32_t fdt_next_tag(const void* fdt, int offset, int* nextoffset)
{
    blob_layout layout;
    int err = read_layout(fdt, &layout);
    if (err < 0) {
        *nextoffset = err;
        return FDT_END;
    }
    return next_tag(layout, offset, nextoffset);
}

extern "C" int fdt_next_node(const void* fdt, int offset, int* depth)
{
    blob_layout layout;
    int err = read_layout(fdt, &layout);
    if (err < 0)
        return err;
    return next_node(layout, offset, depth);
}
