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

}

#endif
