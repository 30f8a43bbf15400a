// The RAM-start check against the device tree's memory nodes.
//
// Runs before self-relocation, before the global pointers are fixed up and
// before bss is cleared: everything here lives in registers and on the stack,
// and its texts are string literals reached relative to the code.
#include "entry/ram_start.h"

#include "lib/fdt/libfdt.h"

#if defined(BOOT_HOST)
#include <string.h>
#else
#include "lib/boot_string.h"
#endif

namespace {

// A memory node's "device_type": "memory" with its NUL.
constexpr char memory_type[] = "memory";

// The bank entries of one memory node: usable-memory when present (even if too
// short), else reg; NULL when neither is there.
const uint8_t* node_banks(const void* tree, int node, int* length)
{
    const void* value = fdt_getprop(tree, node, "morvo,usable-memory", length);
    if (!value)
        value = fdt_getprop(tree, node, "reg", length);
    return static_cast<const uint8_t*>(value);
}

bool is_memory_node(const void* tree, int node)
{
    // A value shorter than "memory" with its NUL cannot equal it; refusing
    // those first keeps the comparison inside the property.
    int length;
    const void* type = fdt_getprop(tree, node, "device_type", &length);
    return type && length >= static_cast<int>(sizeof memory_type) &&
           strcmp(static_cast<const char*>(type), memory_type) == 0;
}

}

uint32_t root_cell_count(const void* tree, const char* name)
{
    int root = fdt_path_offset(tree, "/");
    if (root < 0)
        return 1;
    int length;
    const void* value = fdt_getprop(tree, root, name, &length);
    if (!value || length <= 3)
        return 1;
    return fdt32_ld(value);
}

extern "C" uint32_t verify_ram_start(uint32_t guess, const void* tree)
{
    // No boot data, or boot data that is no device tree (a tag list).
    if (!tree || fdt32_ld(tree) != FDT_MAGIC)
        return guess;

    // Entries are one or two cells of address, then one or two of size. A
    // count of 0 describes no usable entry (and would make an entry zero
    // cells long); such a tree is no memory description to trust.
    uint32_t ac = root_cell_count(tree, "#address-cells");
    uint32_t sc = root_cell_count(tree, "#size-cells");
    if (ac == 0 || ac > 2 || sc == 0 || sc > 2)
        return guess;
    uint32_t entry_cells = ac + sc;

    int node = fdt_next_node(tree, -1, nullptr);
    if (node < 0)
        return guess;

    uint32_t lowest = 0xFFFFFFFF;
    for (; node >= 0; node = fdt_next_node(tree, node, nullptr)) {
        if (!is_memory_node(tree, node))
            continue;
        int length;
        const uint8_t* cell = node_banks(tree, node, &length);
        if (!cell || length < 0)
            continue;

        // Whole entries only: a trailing partial entry (or partial cell) is
        // ignored.
        uint32_t cells = static_cast<uint32_t>(length) / 4;
        for (; cells >= entry_cells; cells -= entry_cells, cell += 4 * entry_cells) {
            uint32_t high = ac == 2 ? fdt32_ld(cell) : 0;
            uint32_t base = fdt32_ld(cell + 4 * (ac - 1));
            uint64_t size = fdt32_ld(cell + 4 * ac);
            if (sc == 2)
                size = (size << 32) | fdt32_ld(cell + 4 * ac + 4);
            if (size == 0 || high != 0)
                continue;
            // The end is computed in 64 bits: a bank reaching 4 GiB or beyond
            // covers everything from its base up.
            if (base <= guess && guess < base + size)
                return guess;
            if (base < lowest)
                lowest = base;
        }
    }

    // Rounding up to 2 MiB above the last 2 MiB boundary below 4 GiB would
    // wrap to 0: no RAM start can be had there, so the guess stands.
    constexpr uint32_t last_aligned_start = 0u - ram_start_alignment;
    if (lowest > last_aligned_start)
        return guess;
    return ((lowest - 1) | (ram_start_alignment - 1)) + 1;
}
