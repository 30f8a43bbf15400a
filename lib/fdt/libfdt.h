// The device-tree library: reading flattened device trees and editing them
// in their buffers (read-only and editing calls live in separate files).
//
// Conventions, the same for every call:
//  - A node or property is named by its offset: bytes from the start of the
//    structure block to its token. The root node is at offset 0.
//  - A result below 0 is an error, the negative of one of the FDT_ERR_ codes
//    below; calls that return a pointer return NULL on error and, when the
//    caller passed a length out-parameter, store the negative code there.
//  - The caller hands in a blob that can be read for its header's totalsize.
//    Every call checks the header first (as fdt_check_header does) and reads
//    only inside the blocks that the header bounds: a damaged or hostile blob
//    gives an error, never a read outside it, and every walk moves strictly
//    forward, so it ends.
//  - Blobs of versions 16 and 17 (and later ones that stay compatible with
//    17) are read; older versions give -FDT_ERR_BADVERSION.
#ifndef LIB_FDT_LIBFDT_H
#define LIB_FDT_LIBFDT_H

#include "lib/fdt/fdt.h"

// Versions of the format this library reads.
constexpr uint32_t FDT_FIRST_SUPPORTED_VERSION = 0x10;
constexpr uint32_t FDT_LAST_SUPPORTED_VERSION = 0x11;

// Error codes, returned negated.
constexpr int FDT_ERR_NOTFOUND = 1;      // no node or property of that name
constexpr int FDT_ERR_EXISTS = 2;        // a node or property of that name exists already
constexpr int FDT_ERR_NOSPACE = 3;       // the buffer is too small for the change
constexpr int FDT_ERR_BADOFFSET = 4;     // the offset names no node or property of the right kind
constexpr int FDT_ERR_BADPATH = 5;       // the path is malformed (not absolute, or empty)
constexpr int FDT_ERR_BADPHANDLE = 6;    // the phandle is 0 or -1
constexpr int FDT_ERR_BADSTATE = 7;      // a tree under sequential construction is not finished
constexpr int FDT_ERR_TRUNCATED = 8;     // a block, name or string runs past its end
constexpr int FDT_ERR_BADMAGIC = 9;      // the first word is not FDT_MAGIC
constexpr int FDT_ERR_BADVERSION = 10;   // a version this library does not read
constexpr int FDT_ERR_BADSTRUCTURE = 11; // the structure block's tokens are damaged
constexpr int FDT_ERR_BADLAYOUT = 12;    // the blocks are not in the order an edit needs
constexpr int FDT_ERR_INTERNAL = 13;     // the library contradicted itself
constexpr int FDT_ERR_BADNCELLS = 14;    // #address-cells or #size-cells is out of range
constexpr int FDT_ERR_BADVALUE = 15;     // a property holds an unexpected value
constexpr int FDT_ERR_BADOVERLAY = 16;   // an overlay is damaged
constexpr int FDT_ERR_NOPHANDLES = 17;   // no phandle is left to assign
constexpr int FDT_ERR_BADFLAGS = 18;     // unknown flags were given
constexpr int FDT_ERR_ALIGNMENT = 19;    // the blob is not 8-byte aligned
constexpr int FDT_ERR_MAX = 19;

// Header accessors: one big-endian header word each, read byte by byte.
inline uint32_t fdt_header_word(const void* fdt, size_t offset)
{
    return fdt32_ld(static_cast<const uint8_t*>(fdt) + offset);
}
inline uint32_t fdt_magic(const void* fdt)
{
    return fdt_header_word(fdt, offsetof(fdt_header, magic));
}
inline uint32_t fdt_totalsize(const void* fdt)
{
    return fdt_header_word(fdt, offsetof(fdt_header, totalsize));
}
inline uint32_t fdt_off_dt_struct(const void* fdt)
{
    return fdt_header_word(fdt, offsetof(fdt_header, off_dt_struct));
}
inline uint32_t fdt_off_dt_strings(const void* fdt)
{
    return fdt_header_word(fdt, offsetof(fdt_header, off_dt_strings));
}
inline uint32_t fdt_off_mem_rsvmap(const void* fdt)
{
    return fdt_header_word(fdt, offsetof(fdt_header, off_mem_rsvmap));
}
inline uint32_t fdt_version(const void* fdt)
{
    return fdt_header_word(fdt, offsetof(fdt_header, version));
}
inline uint32_t fdt_last_comp_version(const void* fdt)
{
    return fdt_header_word(fdt, offsetof(fdt_header, last_comp_version));
}
inline uint32_t fdt_boot_cpuid_phys(const void* fdt)
{
    return fdt_header_word(fdt, offsetof(fdt_header, boot_cpuid_phys));
}
inline uint32_t fdt_size_dt_strings(const void* fdt)
{
    return fdt_header_word(fdt, offsetof(fdt_header, size_dt_strings));
}
inline uint32_t fdt_size_dt_struct(const void* fdt)
{
    return fdt_header_word(fdt, offsetof(fdt_header, size_dt_struct));
}

// Bytes of the header that a blob of this version has.
inline uint32_t fdt_header_size_(uint32_t version)
{
    if (version <= 1)
        return FDT_V1_SIZE;
    if (version <= 2)
        return FDT_V2_SIZE;
    if (version <= 16)
        return FDT_V3_SIZE;
    return FDT_V17_SIZE;
}
inline size_t fdt_header_size(const void* fdt)
{
    return fdt_header_size_(fdt_version(fdt));
}

extern "C" {

// 0 when the header describes a blob this library can read: 8-byte aligned
// (-FDT_ERR_ALIGNMENT), FDT_MAGIC (-FDT_ERR_BADMAGIC), a version from 16 on
// with last_comp_version at most 17 and at most the version
// (-FDT_ERR_BADVERSION), and totalsize, the
// reservation block, the structure block and the strings block within one
// another: each block starts after the header and ends inside totalsize,
// which is below 2^31 (-FDT_ERR_TRUNCATED). Reads nothing but the header.
int fdt_check_header(const void* fdt);

// The address of checklen bytes at offset in the structure block, or NULL when
// they are not all inside it (or offset is negative).
const void* fdt_offset_ptr(const void* fdt, int offset, unsigned int checklen);

// The token at offset. Stores in *nextoffset the offset of the token after it
// (always beyond offset), or a negative code with FDT_END returned when the
// token or what it carries runs past the structure block (-FDT_ERR_TRUNCATED
// when not even the tag is inside, else -FDT_ERR_BADSTRUCTURE) or is unknown.
uint32_t fdt_next_tag(const void* fdt, int offset, int* nextoffset);

// The node after the node at offset in document order (offset -1: the root).
// With depth, *depth goes up by one per level descended and down by one per
// level climbed; a climb above the caller's starting depth stops the walk (the
// offset beyond the closing token is returned). -FDT_ERR_NOTFOUND at the end
// of the tree, -FDT_ERR_BADOFFSET when offset is no node.
int fdt_next_node(const void* fdt, int offset, int* depth);

// Entries of the memory-reservation block before its terminating entry, or
// -FDT_ERR_TRUNCATED when the block has no terminator inside the blob.
int fdt_num_mem_rsv(const void* fdt);

// The NUL-terminated string at stroffset in the strings block, its length in
// *lenp; NULL with -FDT_ERR_BADOFFSET (outside the block) or
// -FDT_ERR_TRUNCATED (no NUL inside the block) in *lenp.
const char* fdt_get_string(const void* fdt, int stroffset, int* lenp);
const char* fdt_string(const void* fdt, int stroffset);

// The name of the node at nodeoffset (unit address included, "" for the
// root), its length in *lenp.
const char* fdt_get_name(const void* fdt, int nodeoffset, int* lenp);

// The child of parentoffset with the given name. A name without unit address
// ("memory") also matches a child that has one ("memory@80000000"); the
// first match in document order wins.
int fdt_subnode_offset_namelen(const void* fdt, int parentoffset, const char* name, int namelen);
int fdt_subnode_offset(const void* fdt, int parentoffset, const char* name);

// The node at an absolute path ("/", "/soc/uart@1000"); repeated and trailing
// slashes are allowed. A path that does not start with '/' gives
// -FDT_ERR_BADPATH (aliases are not looked up).
int fdt_path_offset_namelen(const void* fdt, const char* path, int namelen);
int fdt_path_offset(const void* fdt, const char* path);

// The value of the named property of the node at nodeoffset, its length in
// bytes in *lenp (lenp may be NULL). The value lies wholly inside the
// structure block.
const void* fdt_getprop_namelen(const void* fdt, int nodeoffset, const char* name, int namelen, int* lenp);
const void* fdt_getprop(const void* fdt, int nodeoffset, const char* name, int* lenp);

// Editing. fdt_add_subnode, fdt_setprop, fdt_del_mem_rsv and fdt_pack need
// the tree editable: version 17 with its blocks in the order reservation
// block, structure block, strings block (-FDT_ERR_BADVERSION,
// -FDT_ERR_BADLAYOUT otherwise), as fdt_open_into and fdt_create_empty_tree
// leave it; the room they grow into lies between the strings block's end
// and totalsize, and a change that does not fit gives -FDT_ERR_NOSPACE with
// the tree unchanged. Node and property offsets taken before a change are
// stale after it. A value handed in must not lie inside the tree it is
// written to.

// Copies the tree into buf, laid out for editing, with totalsize = bufsize.
// buf may overlap the tree (it may be the tree itself). -FDT_ERR_NOSPACE when
// bufsize cannot hold header, reservation block, structure block and strings
// (nor, with overlap, the copy behind the old tree that the move starts from).
int fdt_open_into(const void* fdt, void* buf, int bufsize);

// An editable tree in buf with an empty root node and no reservation entry;
// totalsize = bufsize (at least 72 bytes, else -FDT_ERR_NOSPACE).
int fdt_create_empty_tree(void* buf, int bufsize);

// Adds an empty child node, before the parent's existing children; returns
// its offset. -FDT_ERR_EXISTS when the parent has a child of that name (a
// name without unit address also matches one with).
int fdt_add_subnode_namelen(void* fdt, int parentoffset, const char* name, int namelen);
int fdt_add_subnode(void* fdt, int parentoffset, const char* name);

// Sets the named property to len bytes from val: replaces the value of an
// existing one (growing or shrinking it), or adds the property as the node's
// first.
int fdt_setprop(void* fdt, int nodeoffset, const char* name, const void* val, int len);

// Overwrites the value of an existing property of exactly len bytes, without
// moving anything: -FDT_ERR_NOSPACE when its length differs. Any readable
// tree.
int fdt_setprop_inplace(void* fdt, int nodeoffset, const char* name, const void* val, int len);

// Removes reservation entry n (0 first); -FDT_ERR_NOTFOUND when there is none.
int fdt_del_mem_rsv(void* fdt, int n);

// Closes the gaps between the blocks and sets totalsize to the end of the
// strings block.
int fdt_pack(void* fdt);

}

#endif
