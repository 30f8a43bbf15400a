/*
 * Makes the same calls on one blob through this library and through fdt_oracle, and collects the
 * differences as text; it can also print a tree. The header check comes first, and the rest runs
 * only if both libraries accept the blob and the token chain has no length that the host's library
 * misreads. The walks then go before the other calls, because they fill the node list that
 * supplies offsets and paths. The helpers share one report, whose text stays empty when nothing
 * differs. Returned pointers are compared as addresses, which works because both libraries read
 * the same blob.
 */
#include "tests/fdt/compare.h"

#include <cstdarg>
#include <cstdio>
#include <vector>

#include "lib/fdt/libfdt.h"
#include "tests/fdt/oracle.h"

namespace fdt_test {

namespace {

struct report {
    std::string text;
    int count = 0;

    void add(const char* format, ...) __attribute__((format(printf, 2, 3)))
    {
        // The count goes on past ten but the text stops there: the tenth line is kept, the
        // eleventh dropped.
        if (++count > 10)
            return;
        char line[512];
        va_list args;
        va_start(args, format);
        std::vsnprintf(line, sizeof line, format, args);
        va_end(args);
        text += line;
        text += '\n';
    }
};

struct node {
    int offset;
    std::string path;
};

// A slash clears the flag before the character is tested, so it is kept itself:
// /soc/bus@1000/uart@0 becomes /soc/bus/uart.
std::string without_unit_addresses(const std::string& path)
{
    std::string out;
    bool in_unit = false;
    for (char c : path) {
        if (c == '/')
            in_unit = false;
        else if (c == '@')
            in_unit = true;
        if (!in_unit)
            out += c;
    }
    return out;
}

std::string doubled_slashes(const std::string& path)
{
    std::string out;
    for (char c : path) {
        out += c;
        if (c == '/')
            out += '/';
    }
    return out;
}

void compare_getprop(report& r, const void* blob, int offset, const char* name)
{
    // Both lengths start at the same odd value, so a library that leaves its length unwritten
    // differs from one that sets it.
    int mine_len = 0x5a5a5a5a, theirs_len = 0x5a5a5a5a;
    const void* mine = fdt_getprop(blob, offset, name, &mine_len);
    const void* theirs = fdt_oracle::getprop(blob, offset, name, &theirs_len);
    if (mine != theirs || mine_len != theirs_len)
        r.add("getprop(%d, \"%s\"): %p len %d, host %p len %d", offset, name, mine, mine_len, theirs, theirs_len);
    if (fdt_getprop(blob, offset, name, nullptr) != theirs)
        r.add("getprop(%d, \"%s\") without length differs", offset, name);
}

void compare_path(report& r, const void* blob, const std::string& path)
{
    int mine = fdt_path_offset(blob, path.c_str());
    int theirs = fdt_oracle::path_offset(blob, path.c_str());
    if (mine != theirs)
        r.add("path_offset(\"%s\"): %d, host %d", path.c_str(), mine, theirs);
}

void compare_node_calls(report& r, const void* blob, int offset)
{
    int mine_len = 0x5a5a5a5a, theirs_len = 0x5a5a5a5a;
    const char* mine_name = fdt_get_name(blob, offset, &mine_len);
    const char* theirs_name = fdt_oracle::get_name(blob, offset, &theirs_len);
    if (mine_name != theirs_name || mine_len != theirs_len)
        r.add("get_name(%d): %p len %d, host %p len %d", offset, static_cast<const void*>(mine_name), mine_len,
              static_cast<const void*>(theirs_name), theirs_len);

    // Every call below walks the tokens from the offset on. An offset off the
    // chain from the start of the structure block (a name's or a value's bytes
    // that read as a node) has a chain of its own, which may meet a length
    // that the host's library misreads.
    if (host_library_misreads(blob, offset))
        return;

    for (const char* name : {"reg", "device_type", "#address-cells", "compatible", "no-such-property", ""})
        compare_getprop(r, blob, offset, name);

    for (const char* child : {"", "memory", "cpus", "no-such-node"}) {
        int mine = fdt_subnode_offset(blob, offset, child);
        int theirs = fdt_oracle::subnode_offset(blob, offset, child);
        if (mine != theirs)
            r.add("subnode_offset(%d, \"%s\"): %d, host %d", offset, child, mine, theirs);
    }

    int mine_depth = 0, theirs_depth = 0;
    int mine = fdt_next_node(blob, offset, &mine_depth);
    int theirs = fdt_oracle::next_node(blob, offset, &theirs_depth);
    if (mine != theirs || mine_depth != theirs_depth)
        r.add("next_node(%d): %d depth %d, host %d depth %d", offset, mine, mine_depth, theirs, theirs_depth);
    mine = fdt_next_node(blob, offset, nullptr);
    theirs = fdt_oracle::next_node(blob, offset, nullptr);
    if (mine != theirs)
        r.add("next_node(%d) without depth: %d, host %d", offset, mine, theirs);
}

// Runs three walks in step through both libraries. A difference ends that walk, since there is no
// common offset to go on from, and the next walk still runs; the middle one fills nodes, which
// after a difference holds those met so far.
void compare_walks(report& r, const void* blob, std::vector<node>& nodes)
{
    // Tokens, from the start of the structure block; offsets only grow.
    int offset = 0;
    for (;;) {
        int mine_next, theirs_next;
        uint32_t mine = fdt_next_tag(blob, offset, &mine_next);
        uint32_t theirs = fdt_oracle::next_tag(blob, offset, &theirs_next);
        if (mine != theirs || mine_next != theirs_next) {
            r.add("next_tag(%d): %u next %d, host %u next %d", offset, mine, mine_next, theirs, theirs_next);
            break;
        }
        // A next offset that does not grow marks an error or a stuck walk; stopping there bounds
        // the loop on a damaged blob.
        if (mine == FDT_END || mine_next <= offset)
            break;
        offset = mine_next;
    }

    // Nodes, with depth; the path of each node is built from its ancestors'
    // names.
    std::vector<std::string> names;
    int depth = 0, theirs_depth = 0;
    // An offset of -1 asks for the first node, so the root comes back with depth 1.
    offset = -1;
    for (;;) {
        int mine = fdt_next_node(blob, offset, &depth);
        int theirs = fdt_oracle::next_node(blob, offset, &theirs_depth);
        if (mine != theirs || depth != theirs_depth) {
            r.add("walk next_node(%d): %d depth %d, host %d depth %d", offset, mine, depth, theirs, theirs_depth);
            break;
        }
        if (mine < 0 || mine <= offset || depth < 0)
            break;
        offset = mine;
        int len;
        const char* name = fdt_oracle::get_name(blob, offset, &len);
        // names keeps one entry per level down to this node. Going from bus at depth 3 to a@1 at
        // depth 2 cuts it to two entries, and the second, soc, is then overwritten.
        names.resize(depth > 0 ? depth : 0);
        if (depth > 0)
            names[depth - 1] = name ? name : "";
        std::string path;
        // Entry 0 is the root, whose name is empty, so it is skipped; the root's own path stays
        // empty and is stored as a slash.
        for (int i = 1; i < depth; ++i)
            path += "/" + names[i];
        nodes.push_back({offset, path.empty() ? "/" : path});
    }

    // Nodes, without depth.
    offset = -1;
    for (;;) {
        int mine = fdt_next_node(blob, offset, nullptr);
        int theirs = fdt_oracle::next_node(blob, offset, nullptr);
        if (mine != theirs) {
            r.add("walk next_node(%d) without depth: %d, host %d", offset, mine, theirs);
            break;
        }
        if (mine < 0 || mine <= offset)
            break;
        offset = mine;
    }
}

}

// The host's library adds a property's length to its offset without checking
// for overflow: a length of 0xfffffff4 or more wraps, and it then reports the
// property with a negative length, or walks back to the same token for ever.
// This library gives -FDT_ERR_BADSTRUCTURE there. Finds such a property on
// the token chain from `offset`, which both libraries follow alike up to it.
// The wrap depends on the length alone (the token's fixed part plus the
// length passes 2^32), not on where the token lies.
bool host_library_misreads(const void* blob, int offset)
{
    for (;;) {
        int next;
        uint32_t tag = fdt_next_tag(blob, offset, &next);
        // When this library rejects the property, offset is left on that token, which the check
        // after the loop reads.
        if (tag == FDT_END || next <= offset)
            break;
        offset = next;
    }
    const uint8_t* token = static_cast<const uint8_t*>(fdt_offset_ptr(blob, offset, 8));
    // The fixed part is 12 bytes: 0xfffffff3 + 12 is 0xffffffff and still fits, while 0xfffffff4 +
    // 12 wraps to 0.
    return token && fdt32_ld(token) == FDT_PROP && fdt32_ld(token + 4) >= 0xfffffff4;
}

std::string compare_with_oracle(const void* blob)
{
    report r;
    int mine = fdt_check_header(blob);
    int theirs = fdt_oracle::check_header(blob);
    if (mine != theirs) {
        // Each exception asks for both the header value and the matching error, so an old blob
        // refused for another reason is still reported.
        bool old_version = fdt_version(blob) < FDT_FIRST_SUPPORTED_VERSION && mine == -FDT_ERR_BADVERSION;
        bool tiny = fdt_totalsize(blob) < FDT_V1_SIZE && mine == -FDT_ERR_TRUNCATED;
        if (!old_version && !tiny)
            r.add("check_header: %d, host %d", mine, theirs);
        return r.text;
    }
    if (mine != 0) {
        // Refused by both: every call of this library says so.
        int len = 0;
        // Order matters here: fdt_getprop must have run and returned null before len is compared,
        // which the left-to-right || ensures.
        if (fdt_path_offset(blob, "/") != mine || fdt_next_node(blob, -1, nullptr) != mine ||
            fdt_getprop(blob, 0, "reg", &len) || len != mine || fdt_num_mem_rsv(blob) != mine)
            r.add("a call on a refused blob does not return the header's error %d", mine);
        return r.text;
    }
    // The report is still empty here, so a skipped blob counts as agreement.
    if (host_library_misreads(blob))
        return r.text;

    std::vector<node> nodes;
    compare_walks(r, blob, nodes);

    bool has_aliases = fdt_oracle::path_offset(blob, "/aliases") >= 0;
    for (const node& n : nodes) {
        compare_node_calls(r, blob, n.offset);
        for (const std::string& name : fdt_oracle::property_names(blob, n.offset))
            compare_getprop(r, blob, n.offset, name.c_str());
        compare_path(r, blob, n.path);
        // This may reach an earlier sibling, /soc/bus finding bus@1000 when the node is bus@2000;
        // the libraries need only agree.
        compare_path(r, blob, without_unit_addresses(n.path));
        compare_path(r, blob, doubled_slashes(n.path));
        compare_path(r, blob, n.path + "/");
        compare_path(r, blob, n.path + "/no-such-node");
        // Offsets next to a node's, which name no node.
        for (int delta : {1, 2, 3, 4})
            compare_node_calls(r, blob, n.offset + delta);
    }
    if (!has_aliases) {
        // Relative paths would be aliases, which the host's library looks up.
        compare_path(r, blob, "");
        compare_path(r, blob, "memory");
    }
    compare_path(r, blob, "/no-such-node/child");

    uint32_t struct_size = fdt_size_dt_struct(blob);
    // In a version 17 blob struct_size is the first offset past the block. 0x7ffffffc is the
    // largest multiple of 4 in an int, so stepping over one more token would overflow.
    for (int offset : {-1, -4, static_cast<int>(struct_size), static_cast<int>(struct_size + 4), 0x7ffffffc})
        compare_node_calls(r, blob, offset);

    uint32_t strings_size = fdt_size_dt_strings(blob);
    // These are the start, the last byte of the block, the first offset past it and values far
    // outside; with an empty block, strings_size - 1 wraps and becomes -1.
    for (int offset : {0, 1, static_cast<int>(strings_size - 1), static_cast<int>(strings_size), -1, 0x7fffffff}) {
        int mine_len = 0x5a5a5a5a, theirs_len = 0x5a5a5a5a;
        const char* m = fdt_get_string(blob, offset, &mine_len);
        const char* t = fdt_oracle::get_string(blob, offset, &theirs_len);
        if (m != t || mine_len != theirs_len)
            r.add("get_string(%d): %p len %d, host %p len %d", offset, static_cast<const void*>(m), mine_len,
                  static_cast<const void*>(t), theirs_len);
    }

    // In a version 17 blob, struct_size - 4 with length 4 ends exactly at the block's end, and
    // struct_size with length 4 runs past it. The length 0xffffffff makes a 32-bit sum wrap: 4 +
    // 0xffffffff gives 3.
    for (int offset : {0, 4, static_cast<int>(struct_size - 4), static_cast<int>(struct_size), -4}) {
        for (unsigned len : {0u, 4u, 0xffffffffu}) {
            if (fdt_offset_ptr(blob, offset, len) != fdt_oracle::offset_ptr(blob, offset, len))
                r.add("offset_ptr(%d, %u) differs", offset, len);
        }
    }

    if (fdt_num_mem_rsv(blob) != fdt_oracle::num_mem_rsv(blob))
        r.add("num_mem_rsv: %d, host %d", fdt_num_mem_rsv(blob), fdt_oracle::num_mem_rsv(blob));
    return r.text;
}

}

namespace fdt_test {

// Lists the reservations, then the nodes in document order, indented by depth. Expects a blob with
// a sound header and whole tokens, as property bytes are read straight through the pointer from
// fdt_offset_ptr. A negative reservation count prints no entries.
std::string tree_text(const void* blob)
{
    std::string text;
    char line[64];
    int count = fdt_num_mem_rsv(blob);
    const uint8_t* entries = static_cast<const uint8_t*>(blob) + fdt_off_mem_rsvmap(blob);
    for (int i = 0; i < count; ++i) {
        std::snprintf(line, sizeof line, "reserve %llx %llx\n", static_cast<unsigned long long>(fdt64_ld(entries + 16 * i)),
                      static_cast<unsigned long long>(fdt64_ld(entries + 16 * i + 8)));
        text += line;
    }
    int depth = 0;
    for (int node = fdt_next_node(blob, -1, &depth); node >= 0; node = fdt_next_node(blob, node, &depth)) {
        const char* name = fdt_get_name(blob, node, nullptr);
        text += std::string(static_cast<size_t>(2 * depth), ' ') + (name ? name : "?") + "\n";
        int offset;
        // Steps over the node's own token and name to the first token of its body.
        fdt_next_tag(blob, node, &offset);
        for (;;) {
            int next;
            uint32_t tag = fdt_next_tag(blob, offset, &next);
            if (tag == FDT_PROP) {
                const uint8_t* prop = static_cast<const uint8_t*>(fdt_offset_ptr(blob, offset, sizeof(fdt_property)));
                uint32_t len = fdt32_ld(prop + 4);
                const char* prop_name = fdt_string(blob, static_cast<int>(fdt32_ld(prop + 8)));
                const uint8_t* value = prop + sizeof(fdt_property);
                text += std::string(static_cast<size_t>(2 * depth + 2), ' ') + (prop_name ? prop_name : "?") + " =";
                for (uint32_t i = 0; i < len; ++i) {
                    std::snprintf(line, sizeof line, " %02x", value[i]);
                    text += line;
                }
                text += "\n";
            } else if (tag != FDT_NOP) {
                // Properties precede subnodes, so the first token that is neither property nor nop
                // ends this node's list; subnodes come up in the outer loop.
                break;
            }
            offset = next;
        }
    }
    return text;
}

}
