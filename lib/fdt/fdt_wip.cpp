// Editing a property's value in place: the tree's size and layout stay as
// they are, so this works on any readable tree.
#include "lib/fdt/libfdt_internal.h"

extern "C" int fdt_setprop_inplace(void* fdt, int nodeoffset, const char* name, const void* val, int len)
{
    int proplen;
    const void* value = fdt_getprop(fdt, nodeoffset, name, &proplen);
    if (!value)
        return proplen;
    if (proplen != len)
        return -FDT_ERR_NOSPACE;
    if (len)
        memcpy(const_cast<void*>(value), val, static_cast<size_t>(len));
    return 0;
}
