// Editing a tree in its buffer: opening it into a larger buffer, adding
// nodes, setting properties, deleting reservation entries and packing.
//
// An editable tree has version 17 and its blocks in the order reservation
// block, structure block, strings block, each after the one before; the bytes
// between the strings block's end and totalsize are free. An edit moves
// everything behind the place it changes, so the free bytes stay at the end.
#include "lib/fdt/libfdt_internal.h"

namespace fdt_detail {

namespace {

constexpr uint32_t header_size = sizeof(fdt_header);  // 40, a multiple of 8
constexpr uint32_t entry_size = sizeof(fdt_reserve_entry);

void set_header_word(void* fdt, size_t offset, uint32_t value)
{
    fdt32_st(static_cast<uint8_t*>(fdt) + offset, value);
}

// A readable tree laid out for editing (see above): 0, or the reason not.
int check_editable(void* fdt, blob_layout* layout)
{
    int err = read_layout(fdt, layout);
    if (err < 0)
        return err;
    if (layout->version < 17)
        return -FDT_ERR_BADVERSION;
    // The reservation block, its terminator included, ends before the
    // structure block starts (all offsets and sizes lie inside the blob, so
    // nothing here wraps).
    int count = fdt_num_mem_rsv(fdt);
    if (count < 0)
        return count;
    uint32_t rsv_size = (static_cast<uint32_t>(count) + 1) * entry_size;
    uint32_t strings_size = fdt_size_dt_strings(fdt);
    if (layout->rsvmap_offset < header_size || layout->struct_offset < layout->rsvmap_offset + rsv_size ||
        layout->strings_offset < layout->struct_offset + layout->struct_size ||
        layout->totalsize - layout->strings_offset < strings_size)
        return -FDT_ERR_BADLAYOUT;
    if (layout->version > 17)
        set_header_word(fdt, offsetof(fdt_header, version), 17);
    return 0;
}

// Replaces old_size bytes at offset `at` of the blob by new_size bytes (their
// contents left as they were moved), moving everything behind them up to the
// strings block's end.
int splice(void* fdt, uint32_t at, uint32_t old_size, uint32_t new_size)
{
    uint8_t* blob = static_cast<uint8_t*>(fdt);
    uint32_t data_end = fdt_off_dt_strings(fdt) + fdt_size_dt_strings(fdt);
    if (at > data_end || old_size > data_end - at)
        return -FDT_ERR_BADOFFSET;
    if (new_size > old_size && new_size - old_size > fdt_totalsize(fdt) - data_end)
        return -FDT_ERR_NOSPACE;
    memmove(blob + at + new_size, blob + at + old_size, data_end - at - old_size);
    return 0;
}

int splice_struct(void* fdt, uint32_t offset, uint32_t old_size, uint32_t new_size)
{
    int err = splice(fdt, fdt_off_dt_struct(fdt) + offset, old_size, new_size);
    if (err < 0)
        return err;
    set_header_word(fdt, offsetof(fdt_header, size_dt_struct), fdt_size_dt_struct(fdt) - old_size + new_size);
    set_header_word(fdt, offsetof(fdt_header, off_dt_strings), fdt_off_dt_strings(fdt) - old_size + new_size);
    return 0;
}

int splice_reservations(void* fdt, uint32_t at, uint32_t old_size, uint32_t new_size)
{
    int err = splice(fdt, at, old_size, new_size);
    if (err < 0)
        return err;
    set_header_word(fdt, offsetof(fdt_header, off_dt_struct), fdt_off_dt_struct(fdt) - old_size + new_size);
    set_header_word(fdt, offsetof(fdt_header, off_dt_strings), fdt_off_dt_strings(fdt) - old_size + new_size);
    return 0;
}

// The offset of name in the strings block: an existing string that is name
// or ends with it, else name appended. *added tells which.
int find_or_add_string(void* fdt, const char* name, uint32_t len, bool* added)
{
    uint8_t* blob = static_cast<uint8_t*>(fdt);
    uint8_t* strings = blob + fdt_off_dt_strings(fdt);
    uint32_t size = fdt_size_dt_strings(fdt);
    *added = false;
    for (uint32_t at = 0; size > len && at < size - len; ++at) {
        if (strings[at + len] == '\0' && memcmp(strings + at, name, len) == 0)
            return static_cast<int>(at);
    }
    uint32_t data_end = fdt_off_dt_strings(fdt) + size;
    if (len + 1 > fdt_totalsize(fdt) - data_end)
        return -FDT_ERR_NOSPACE;
    memcpy(strings + size, name, len);
    strings[size + len] = '\0';
    set_header_word(fdt, offsetof(fdt_header, size_dt_strings), size + len + 1);
    *added = true;
    return static_cast<int>(size);
}

// Where a new property or node goes among a node's tokens: properties right
// after the node's name, subnodes after its last property.
int after_properties(const blob_layout& layout, int nodeoffset)
{
    int offset = check_node_offset(layout, nodeoffset);
    if (offset < 0)
        return offset;
    for (;;) {
        int next;
        uint32_t tag = next_tag(layout, offset, &next);
        if (tag == FDT_BEGIN_NODE || tag == FDT_END_NODE)
            return offset;
        if (tag != FDT_PROP && tag != FDT_NOP)
            return next < 0 ? next : -FDT_ERR_BADSTRUCTURE;
        offset = next;
    }
}

// Copies the tree's blocks, packed, to dest (which holds at least `size`
// bytes and does not overlap the tree): header, reservation block, structure
// block, strings block; totalsize is left to the caller.
void write_packed(const void* fdt, uint8_t* dest, uint32_t rsv_size, uint32_t struct_size)
{
    const uint8_t* blob = static_cast<const uint8_t*>(fdt);
    uint32_t strings_size = fdt_size_dt_strings(fdt);
    uint32_t struct_at = header_size + rsv_size;
    uint32_t strings_at = struct_at + struct_size;
    memcpy(dest + header_size, blob + fdt_off_mem_rsvmap(fdt), rsv_size);
    memcpy(dest + struct_at, blob + fdt_off_dt_struct(fdt), struct_size);
    memcpy(dest + strings_at, blob + fdt_off_dt_strings(fdt), strings_size);
    set_header_word(dest, offsetof(fdt_header, magic), FDT_MAGIC);
    set_header_word(dest, offsetof(fdt_header, off_dt_struct), struct_at);
    set_header_word(dest, offsetof(fdt_header, off_dt_strings), strings_at);
    set_header_word(dest, offsetof(fdt_header, off_mem_rsvmap), header_size);
    set_header_word(dest, offsetof(fdt_header, version), 17);
    set_header_word(dest, offsetof(fdt_header, last_comp_version), 16);
    set_header_word(dest, offsetof(fdt_header, boot_cpuid_phys), fdt_boot_cpuid_phys(fdt));
    set_header_word(dest, offsetof(fdt_header, size_dt_strings), strings_size);
    set_header_word(dest, offsetof(fdt_header, size_dt_struct), struct_size);
}

}

}

using namespace fdt_detail;

extern "C" int fdt_open_into(const void* fdt, void* buf, int bufsize)
{
    blob_layout layout;
    int err = read_layout(fdt, &layout);
    if (err < 0)
        return err;
    int count = fdt_num_mem_rsv(fdt);
    if (count < 0)
        return count;
    uint32_t rsv_size = (static_cast<uint32_t>(count) + 1) * entry_size;

    // A tree opened in its own buffer that is editable already only takes
    // the new size, when that still holds its blocks.
    blob_layout editable;
    if (buf == fdt && check_editable(const_cast<void*>(fdt), &editable) == 0) {
        uint32_t data_end = editable.strings_offset + fdt_size_dt_strings(fdt);
        if (bufsize < 0 || static_cast<uint32_t>(bufsize) < data_end)
            return -FDT_ERR_NOSPACE;
        set_header_word(buf, offsetof(fdt_header, totalsize), static_cast<uint32_t>(bufsize));
        return 0;
    }

    // Version 16 does not record the structure block's size: it ends after
    // FDT_END.
    uint32_t struct_size = layout.struct_size;
    if (layout.version < 17) {
        int offset = 0;
        for (;;) {
            int next;
            uint32_t tag = next_tag(layout, offset, &next);
            if (next < 0)
                return next;
            offset = next;
            if (tag == FDT_END)
                break;
        }
        struct_size = static_cast<uint32_t>(offset);
    }

    // All four parts lie inside the blob, whose totalsize is below 2^31.
    uint32_t needed = header_size + rsv_size + struct_size + fdt_size_dt_strings(fdt);
    if (bufsize < 0 || static_cast<uint32_t>(bufsize) < needed)
        return -FDT_ERR_NOSPACE;

    // Build the new tree where it does not overlap the old one: at the
    // buffer's start, else right behind the old tree; then move it in place.
    uintptr_t old_start = reinterpret_cast<uintptr_t>(fdt);
    uintptr_t old_end = old_start + layout.totalsize;
    uintptr_t buf_start = reinterpret_cast<uintptr_t>(buf);
    uintptr_t build = buf_start;
    if (build < old_end && old_start < build + needed) {
        build = old_end;
        uintptr_t room = static_cast<uint32_t>(bufsize);
        if (build < buf_start || build - buf_start > room || room - (build - buf_start) < needed)
            return -FDT_ERR_NOSPACE;
    }
    uint8_t* dest = static_cast<uint8_t*>(buf);
    uint8_t* staging = dest + (build - buf_start);
    write_packed(fdt, staging, rsv_size, struct_size);
    // The copied terminator may carry an address; the new one is all zero.
    memset(staging + header_size + rsv_size - entry_size, 0, entry_size);
    if (staging != dest)
        memmove(dest, staging, needed);
    set_header_word(dest, offsetof(fdt_header, totalsize), static_cast<uint32_t>(bufsize));
    return 0;
}

extern "C" int fdt_pack(void* fdt)
{
    blob_layout layout;
    int err = check_editable(fdt, &layout);
    if (err < 0)
        return err;
    int count = fdt_num_mem_rsv(fdt);
    if (count < 0)
        return count;
    uint32_t rsv_size = (static_cast<uint32_t>(count) + 1) * entry_size;
    uint32_t struct_size = layout.struct_size;
    uint32_t strings_size = fdt_size_dt_strings(fdt);

    // Every block moves down (or stays), in order, so none overwrites one
    // still to move.
    uint8_t* blob = static_cast<uint8_t*>(fdt);
    uint32_t struct_at = header_size + rsv_size;
    uint32_t strings_at = struct_at + struct_size;
    memmove(blob + header_size, blob + layout.rsvmap_offset, rsv_size);
    memmove(blob + struct_at, blob + layout.struct_offset, struct_size);
    memmove(blob + strings_at, blob + layout.strings_offset, strings_size);
    set_header_word(fdt, offsetof(fdt_header, off_mem_rsvmap), header_size);
    set_header_word(fdt, offsetof(fdt_header, off_dt_struct), struct_at);
    set_header_word(fdt, offsetof(fdt_header, off_dt_strings), strings_at);
    set_header_word(fdt, offsetof(fdt_header, totalsize), strings_at + strings_size);
    return 0;
}

extern "C" int fdt_del_mem_rsv(void* fdt, int n)
{
    blob_layout layout;
    int err = check_editable(fdt, &layout);
    if (err < 0)
        return err;
    int count = fdt_num_mem_rsv(fdt);
    if (count < 0)
        return count;
    if (n < 0 || n >= count)
        return -FDT_ERR_NOTFOUND;
    return splice_reservations(fdt, layout.rsvmap_offset + static_cast<uint32_t>(n) * entry_size, entry_size, 0);
}

extern "C" int fdt_add_subnode_namelen(void* fdt, int parentoffset, const char* name, int namelen)
{
    blob_layout layout;
    int err = check_editable(fdt, &layout);
    if (err < 0)
        return err;
    if (namelen < 0)
        return -FDT_ERR_BADVALUE;
    int existing = fdt_subnode_offset_namelen(fdt, parentoffset, name, namelen);
    if (existing >= 0)
        return -FDT_ERR_EXISTS;
    if (existing != -FDT_ERR_NOTFOUND)
        return existing;

    int offset = after_properties(layout, parentoffset);
    if (offset < 0)
        return offset;
    uint32_t len = static_cast<uint32_t>(namelen);
    uint32_t name_size = FDT_TAGALIGN(len + 1);
    uint32_t node_size = FDT_TAGSIZE + name_size + FDT_TAGSIZE;
    err = splice_struct(fdt, static_cast<uint32_t>(offset), 0, node_size);
    if (err < 0)
        return err;
    uint8_t* node = static_cast<uint8_t*>(fdt) + fdt_off_dt_struct(fdt) + offset;
    fdt32_st(node, FDT_BEGIN_NODE);
    memset(node + FDT_TAGSIZE, 0, name_size);
    memcpy(node + FDT_TAGSIZE, name, len);
    fdt32_st(node + FDT_TAGSIZE + name_size, FDT_END_NODE);
    return offset;
}

extern "C" int fdt_add_subnode(void* fdt, int parentoffset, const char* name)
{
    return fdt_add_subnode_namelen(fdt, parentoffset, name, static_cast<int>(strlen(name)));
}

extern "C" int fdt_setprop(void* fdt, int nodeoffset, const char* name, const void* val, int len)
{
    blob_layout layout;
    int err = check_editable(fdt, &layout);
    if (err < 0)
        return err;
    if (len < 0)
        return -FDT_ERR_BADVALUE;
    uint32_t new_size = FDT_TAGALIGN(static_cast<uint32_t>(len));
    uint32_t name_len = static_cast<uint32_t>(strlen(name));

    int old_len;
    const uint8_t* old = static_cast<const uint8_t*>(
        fdt_getprop_namelen(fdt, nodeoffset, name, static_cast<int>(name_len), &old_len));
    uint8_t* value;
    if (old) {
        // Resize the value in place, padding included; the padding of a
        // value must lie inside the structure block too.
        uint32_t value_offset = static_cast<uint32_t>(old - (layout.blob + layout.struct_offset));
        uint32_t old_size = FDT_TAGALIGN(static_cast<uint32_t>(old_len));
        if (old_size > layout.struct_size - value_offset)
            return -FDT_ERR_BADSTRUCTURE;
        err = splice_struct(fdt, value_offset, old_size, new_size);
        if (err < 0)
            return err;
        uint8_t* blob = static_cast<uint8_t*>(fdt);
        value = blob + fdt_off_dt_struct(fdt) + value_offset;
        fdt32_st(value - sizeof(fdt_property) + offsetof(fdt_property, len), static_cast<uint32_t>(len));
    } else {
        if (old_len != -FDT_ERR_NOTFOUND)
            return old_len;
        // A new property, the node's first.
        int offset = check_node_offset(layout, nodeoffset);
        if (offset < 0)
            return offset;
        bool added;
        int nameoff = find_or_add_string(fdt, name, name_len, &added);
        if (nameoff < 0)
            return nameoff;
        err = splice_struct(fdt, static_cast<uint32_t>(offset), 0, sizeof(fdt_property) + new_size);
        if (err < 0) {
            // Leave the tree as it was: take the new name back out.
            if (added)
                set_header_word(fdt, offsetof(fdt_header, size_dt_strings), fdt_size_dt_strings(fdt) - name_len - 1);
            return err;
        }
        uint8_t* prop = static_cast<uint8_t*>(fdt) + fdt_off_dt_struct(fdt) + offset;
        fdt32_st(prop + offsetof(fdt_property, tag), FDT_PROP);
        fdt32_st(prop + offsetof(fdt_property, len), static_cast<uint32_t>(len));
        fdt32_st(prop + offsetof(fdt_property, nameoff), static_cast<uint32_t>(nameoff));
        value = prop + sizeof(fdt_property);
    }
    // The value, then zero padding to the next token.
    memset(value, 0, new_size);
    if (len)
        memcpy(value, val, static_cast<size_t>(len));
    return 0;
}
