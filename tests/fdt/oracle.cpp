/*
 * Hands calls straight to the system's libfdt and returns its offsets, error codes and pointers
 * unchanged, so that callers can compare them number for number with this project's results. Two
 * functions do more than forward: property_names and tree_text walk a tree themselves and build
 * their own copies of what they read. Pointers that come back from the forwarding calls point into
 * the caller's blob and are good only as long as it is neither edited nor freed.
 */
#include "tests/fdt/oracle.h"

#include <cstdio>

#include <libfdt.h>

namespace fdt_oracle {

int check_header(const void* fdt)
{
    return fdt_check_header(fdt);
}

const void* offset_ptr(const void* fdt, int offset, unsigned int len)
{
    return fdt_offset_ptr(fdt, offset, len);
}

uint32_t next_tag(const void* fdt, int offset, int* nextoffset)
{
    return fdt_next_tag(fdt, offset, nextoffset);
}

int next_node(const void* fdt, int offset, int* depth)
{
    return fdt_next_node(fdt, offset, depth);
}

int num_mem_rsv(const void* fdt)
{
    return fdt_num_mem_rsv(fdt);
}

const char* get_string(const void* fdt, int stroffset, int* lenp)
{
    return fdt_get_string(fdt, stroffset, lenp);
}

const char* get_name(const void* fdt, int nodeoffset, int* lenp)
{
    return fdt_get_name(fdt, nodeoffset, lenp);
}

int subnode_offset(const void* fdt, int parentoffset, const char* name)
{
    return fdt_subnode_offset(fdt, parentoffset, name);
}

int path_offset(const void* fdt, const char* path)
{
    return fdt_path_offset(fdt, path);
}

const void* getprop(const void* fdt, int nodeoffset, const char* name, int* lenp)
{
    return fdt_getprop(fdt, nodeoffset, name, lenp);
}

// The walk ends at the first negative offset, be it the normal end or an error, so a damaged node
// gives the names read before the damage and a bad node offset gives an empty list.
std::vector<std::string> property_names(const void* fdt, int nodeoffset)
{
    std::vector<std::string> names;
    int offset;
    fdt_for_each_property_offset(offset, fdt, nodeoffset)
    {
        const char* name = nullptr;
        int len;
        // A null name must not reach push_back: a std::string cannot be built from a null pointer.
        if (fdt_getprop_by_offset(fdt, offset, &name, &len) && name)
            names.push_back(name);
    }
    return names;
}

}

namespace fdt_oracle {

int open_into(const void* fdt, void* buf, int bufsize)
{
    return fdt_open_into(fdt, buf, bufsize);
}

int create_empty_tree(void* buf, int bufsize)
{
    return fdt_create_empty_tree(buf, bufsize);
}

int add_subnode(void* fdt, int parentoffset, const char* name)
{
    return fdt_add_subnode(fdt, parentoffset, name);
}

int setprop(void* fdt, int nodeoffset, const char* name, const void* val, int len)
{
    return fdt_setprop(fdt, nodeoffset, name, val, len);
}

int setprop_inplace(void* fdt, int nodeoffset, const char* name, const void* val, int len)
{
    return fdt_setprop_inplace(fdt, nodeoffset, name, val, len);
}

int del_mem_rsv(void* fdt, int n)
{
    return fdt_del_mem_rsv(fdt, n);
}

int pack(void* fdt)
{
    return fdt_pack(fdt);
}

// bufsize may exceed the tree's totalsize; rw_test.cpp passes a whole 0x200000-byte buffer after
// packing.
int check_full(const void* fdt, size_t bufsize)
{
    return fdt_check_full(fdt, bufsize);
}

// The tests compare this text character for character with fdt_test::tree_text, so the layout of
// both must change together.
std::string tree_text(const void* fdt)
{
    std::string text;
    // The longest line is "reserve ", two 16-digit numbers, a space, a newline and the NUL: 43
    // bytes.
    char line[64];
    int count = fdt_num_mem_rsv(fdt);
    for (int i = 0; i < count; ++i) {
        uint64_t address, size;
        fdt_get_mem_rsv(fdt, i, &address, &size);
        std::snprintf(line, sizeof line, "reserve %llx %llx\n", static_cast<unsigned long long>(address),
                      static_cast<unsigned long long>(size));
        text += line;
    }
    // Stepping onto a node raises depth first, so the root is at 1: its line is two spaces and an
    // empty name, and its properties are indented by 4.
    int depth = 0;
    for (int node = fdt_next_node(fdt, -1, &depth); node >= 0; node = fdt_next_node(fdt, node, &depth)) {
        const char* name = fdt_get_name(fdt, node, nullptr);
        text += std::string(static_cast<size_t>(2 * depth), ' ') + (name ? name : "?") + "\n";
        int prop;
        fdt_for_each_property_offset(prop, fdt, node)
        {
            const char* prop_name = nullptr;
            int len = 0;
            const uint8_t* value = static_cast<const uint8_t*>(fdt_getprop_by_offset(fdt, prop, &prop_name, &len));
            text += std::string(static_cast<size_t>(2 * depth + 2), ' ') + (prop_name ? prop_name : "?") + " =";
            // An unreadable value and an empty one both print nothing after the equals sign.
            for (int i = 0; value && i < len; ++i) {
                std::snprintf(line, sizeof line, " %02x", value[i]);
                text += line;
            }
            text += "\n";
        }
    }
    return text;
}

}
