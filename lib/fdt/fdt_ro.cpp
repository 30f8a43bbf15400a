// Read-only lookups: strings, node names, child nodes, paths, properties and
// the memory-reservation count.
#include "lib/fdt/libfdt_internal.h"

namespace fdt_detail {

// Finds the string at stroffset by looking for its NUL inside the strings block. An offset outside
// the block gives -FDT_ERR_BADOFFSET; one inside it with no NUL before the block's end gives
// -FDT_ERR_TRUNCATED. The result points into the blob, so an edit that moves the strings block
// leaves it stale.
const char* get_string(const blob_layout& layout, int stroffset, int* lenp)
{
    int err = -FDT_ERR_BADOFFSET;
    if (stroffset >= 0 && static_cast<uint32_t>(stroffset) < layout.strings_size) {
        const char* s = reinterpret_cast<const char*>(layout.blob + layout.strings_offset + stroffset);
        // At least 1 here, since stroffset is below strings_size: offset 6 in a block of 10 bytes
        // leaves 4 to search.
        uint32_t room = layout.strings_size - static_cast<uint32_t>(stroffset);
        const void* nul = memchr(s, '\0', room);
        if (nul) {
            if (lenp)
                *lenp = static_cast<int>(static_cast<const char*>(nul) - s);
            return s;
        }
        err = -FDT_ERR_TRUNCATED;
    }
    if (lenp)
        *lenp = err;
    return nullptr;
}

namespace {

const char* get_name(const blob_layout& layout, int nodeoffset, int* lenp)
{
    int err = check_node_offset(layout, nodeoffset);
    if (err < 0) {
        if (lenp)
            *lenp = err;
        return nullptr;
    }
    // check_node_offset found the name's NUL inside the block.
    const char* name = reinterpret_cast<const char*>(layout.blob + layout.struct_offset + nodeoffset + FDT_TAGSIZE);
    if (lenp)
        *lenp = static_cast<int>(strlen(name));
    return name;
}

// The node's name matches name[0, namelen) exactly, or, when that has no unit
// address, matches up to the '@' that begins the node's unit address.
bool node_name_matches(const blob_layout& layout, int offset, const char* name, int namelen)
{
    int len;
    const char* node_name = get_name(layout, offset, &len);
    // A node name shorter than namelen is ruled out first, which keeps the memcmp and the read of
    // node_name[namelen] within the name and its NUL.
    if (!node_name || len < namelen)
        return false;
    if (memcmp(node_name, name, static_cast<size_t>(namelen)) != 0)
        return false;
    if (node_name[namelen] == '\0')
        return true;
    // "uart" matches "uart@1000", but "uar" does not, because the next character is 't'.
    return node_name[namelen] == '@' && !memchr(name, '@', static_cast<size_t>(namelen));
}

// Walks the nodes from the parent at depth 0 and returns the first match in blob order, so "uart"
// finds the earlier of "uart@1000" and "uart@2000". Deeper descendants are passed over. A negative
// offset skips the loop and comes back unchanged.
int subnode_offset(const blob_layout& layout, int offset, const char* name, int namelen)
{
    // Children are the nodes one level below offset, met before the walk
    // climbs back above it.
    int depth = 0;
    while (offset >= 0 && depth >= 0) {
        if (depth == 1 && node_name_matches(layout, offset, name, namelen))
            return offset;
        offset = next_node(layout, offset, &depth);
    }
    // Climbing above the parent means its children are exhausted; a negative offset at any other
    // depth is a real error and is passed on.
    if (depth < 0)
        return -FDT_ERR_NOTFOUND;
    return offset;
}

// The first property at or after the token at offset, skipping NOPs:
// -FDT_ERR_NOTFOUND when a node token comes first.
int property_at_or_after(const blob_layout& layout, int offset)
{
    for (;;) {
        int next;
        uint32_t tag = next_tag(layout, offset, &next);
        if (tag == FDT_PROP)
            return offset;
        // A negative next is an error from next_tag; otherwise the block ended while a node was
        // still open.
        if (tag == FDT_END)
            return next >= 0 ? -FDT_ERR_BADSTRUCTURE : next;
        // Stopping at a node token keeps the search from taking a subnode's property for this
        // node's.
        if (tag != FDT_NOP)
            return -FDT_ERR_NOTFOUND;
        offset = next;
    }
}

// Unlike node names, property names must match in full. An offset above int_max or an unreadable
// string counts as a mismatch, so getprop goes on to the next property.
bool string_equals(const blob_layout& layout, uint32_t stroffset, const char* s, int len)
{
    int slen;
    const char* p = stroffset <= int_max ? get_string(layout, static_cast<int>(stroffset), &slen) : nullptr;
    return p && slen == len && memcmp(p, s, static_cast<size_t>(len)) == 0;
}

// Returns a pointer to the value inside the blob, with its length in lenp, or null with a negative
// error there. An empty property gives a non-null pointer and length 0, which sets it apart from
// an absent one. fdt_setprop adds a property only when the error is -FDT_ERR_NOTFOUND.
const void* getprop(const blob_layout& layout, int nodeoffset, const char* name, int namelen, int* lenp)
{
    int offset = check_node_offset(layout, nodeoffset);
    if (offset >= 0)
        offset = property_at_or_after(layout, offset);
    while (offset >= 0) {
        // property_at_or_after checked that the whole property is inside the
        // structure block.
        const uint8_t* prop = layout.blob + layout.struct_offset + offset;
        if (string_equals(layout, fdt32_ld(prop + offsetof(fdt_property, nameoff)), name, namelen)) {
            if (lenp)
                *lenp = static_cast<int>(fdt32_ld(prop + offsetof(fdt_property, len)));
            return prop + sizeof(fdt_property);
        }
        // Moves past this property, so that the search resumes at the token behind it.
        offset = check_prop_offset(layout, offset);
        if (offset >= 0)
            offset = property_at_or_after(layout, offset);
    }
    if (lenp)
        *lenp = offset;
    return nullptr;
}

}

}

using namespace fdt_detail;

extern "C" const char* fdt_get_string(const void* fdt, int stroffset, int* lenp)
{
    blob_layout layout;
    int err = read_layout(fdt, &layout);
    if (err < 0) {
        if (lenp)
            *lenp = err;
        return nullptr;
    }
    return get_string(layout, stroffset, lenp);
}

extern "C" const char* fdt_string(const void* fdt, int stroffset)
{
    return fdt_get_string(fdt, stroffset, nullptr);
}

extern "C" const char* fdt_get_name(const void* fdt, int nodeoffset, int* lenp)
{
    blob_layout layout;
    int err = read_layout(fdt, &layout);
    if (err < 0) {
        if (lenp)
            *lenp = err;
        return nullptr;
    }
    return get_name(layout, nodeoffset, lenp);
}

// The name needs no NUL at namelen. As a name without a unit address also matches a node that has
// one, fdt_add_subnode_namelen refuses "uart" beside an existing "uart@1000".
extern "C" int fdt_subnode_offset_namelen(const void* fdt, int parentoffset, const char* name, int namelen)
{
    blob_layout layout;
    int err = read_layout(fdt, &layout);
    if (err < 0)
        return err;
    if (namelen < 0)
        return -FDT_ERR_BADPATH;
    return subnode_offset(layout, parentoffset, name, namelen);
}

extern "C" int fdt_subnode_offset(const void* fdt, int parentoffset, const char* name)
{
    return fdt_subnode_offset_namelen(fdt, parentoffset, name, static_cast<int>(strlen(name)));
}

// Resolves an absolute path one component at a time, each looked up below the node found before.
// For "/soc/uart", "soc" is sought under the root at offset 0, then "uart" under that result. The
// first failed lookup ends the walk with its error.
extern "C" int fdt_path_offset_namelen(const void* fdt, const char* path, int namelen)
{
    blob_layout layout;
    int err = read_layout(fdt, &layout);
    if (err < 0)
        return err;
    if (namelen <= 0 || path[0] != '/')
        return -FDT_ERR_BADPATH;

    const char* p = path;
    const char* end = path + namelen;
    int offset = 0;
    while (p < end) {
        // Repeated and trailing slashes are skipped, so "/" gives the root and "/soc/" the same
        // node as "/soc". The test against end comes before the next read, as path may have no NUL
        // there.
        while (*p == '/') {
            ++p;
            if (p == end)
                return offset;
        }
        const char* q = static_cast<const char*>(memchr(p, '/', static_cast<size_t>(end - p)));
        if (!q)
            q = end;
        offset = subnode_offset(layout, offset, p, static_cast<int>(q - p));
        if (offset < 0)
            return offset;
        p = q;
    }
    return offset;
}

extern "C" int fdt_path_offset(const void* fdt, const char* path)
{
    return fdt_path_offset_namelen(fdt, path, static_cast<int>(strlen(path)));
}

extern "C" const void* fdt_getprop_namelen(const void* fdt, int nodeoffset, const char* name, int namelen, int* lenp)
{
    blob_layout layout;
    int err = read_layout(fdt, &layout);
    // A header error takes precedence over a negative namelen.
    if (err >= 0 && namelen < 0)
        err = -FDT_ERR_BADVALUE;
    if (err < 0) {
        if (lenp)
            *lenp = err;
        return nullptr;
    }
    return getprop(layout, nodeoffset, name, namelen, lenp);
}

extern "C" const void* fdt_getprop(const void* fdt, int nodeoffset, const char* name, int* lenp)
{
    return fdt_getprop_namelen(fdt, nodeoffset, name, static_cast<int>(strlen(name)), lenp);
}

// The count leaves out the terminator, so callers that need the block's size add one: two
// reservations return 2 and take up 48 bytes.
extern "C" int fdt_num_mem_rsv(const void* fdt)
{
    blob_layout layout;
    int err = read_layout(fdt, &layout);
    if (err < 0)
        return err;
    // Entries up to and including the terminator (size 0) must lie inside
    // the blob.
    uint32_t room = layout.totalsize - layout.rsvmap_offset;
    // The division drops a partial entry at the end: 40 bytes of room allow 2 whole entries to be
    // read.
    uint32_t count = room / sizeof(fdt_reserve_entry);
    const uint8_t* entry = layout.blob + layout.rsvmap_offset;
    for (uint32_t i = 0; i < count; ++i, entry += sizeof(fdt_reserve_entry)) {
        // Size alone decides; a terminator may carry a nonzero address.
        if (fdt64_ld(entry + offsetof(fdt_reserve_entry, size)) == 0)
            return static_cast<int>(i);
    }
    return -FDT_ERR_TRUNCATED;
}
