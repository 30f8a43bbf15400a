// The host's own device-tree library, reached through wrappers: its header
// and this project's cannot share a translation unit, so only oracle.cpp
// includes the host's.
#ifndef TESTS_FDT_ORACLE_H
#define TESTS_FDT_ORACLE_H

#include <cstdint>
#include <string>
#include <vector>

namespace fdt_oracle {

int check_header(const void* fdt);
const void* offset_ptr(const void* fdt, int offset, unsigned int len);
uint32_t next_tag(const void* fdt, int offset, int* nextoffset);
int next_node(const void* fdt, int offset, int* depth);
int num_mem_rsv(const void* fdt);
const char* get_string(const void* fdt, int stroffset, int* lenp);
const char* get_name(const void* fdt, int nodeoffset, int* lenp);
int subnode_offset(const void* fdt, int parentoffset, const char* name);
int path_offset(const void* fdt, const char* path);
const void* getprop(const void* fdt, int nodeoffset, const char* name, int* lenp);

// The names of the node's properties, in order, as far as the library can
// read them (a property whose name it cannot read is left out).
std::vector<std::string> property_names(const void* fdt, int nodeoffset);

// Editing, and the full check of a blob of bufsize bytes.
int open_into(const void* fdt, void* buf, int bufsize);
int create_empty_tree(void* buf, int bufsize);
int add_subnode(void* fdt, int parentoffset, const char* name);
int setprop(void* fdt, int nodeoffset, const char* name, const void* val, int len);
int setprop_inplace(void* fdt, int nodeoffset, const char* name, const void* val, int len);
int del_mem_rsv(void* fdt, int n);
int pack(void* fdt);
int check_full(const void* fdt, size_t bufsize);

// The tree as text, read with the host's library: reservation entries, then
// every node (depth and name) with its properties (name and value in hex).
std::string tree_text(const void* fdt);

}

#endif
