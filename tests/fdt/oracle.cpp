#include "tests/fdt/oracle.h"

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

std::vector<std::string> property_names(const void* fdt, int nodeoffset)
{
    std::vector<std::string> names;
    int offset;
    fdt_for_each_property_offset(offset, fdt, nodeoffset)
    {
        const char* name = nullptr;
        int len;
        if (fdt_getprop_by_offset(fdt, offset, &name, &len) && name)
            names.push_back(name);
    }
    return names;
}

}
