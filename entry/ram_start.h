// The RAM-start check of the boot-loader path: is the RAM start guessed from
// the program counter inside a memory bank of the boot loader's device tree?
#ifndef ENTRY_RAM_START_H
#define ENTRY_RAM_START_H

#include <stdint.h>

// Banks found in the tree move the RAM start to a 2 MiB boundary.
constexpr uint32_t ram_start_alignment = 0x200000;

// One cell count of the root node ("#address-cells" or "#size-cells"): the
// property's first cell, or 1 when the tree has no readable root or the
// property is absent or shorter than one cell.
uint32_t root_cell_count(const void* tree, const char* name);

extern "C" {

// The RAM start to place the kernel at (the caller adds the kernel's entry
// offset). Returns guess when tree is 0 or no device tree (a tag list, say),
// when guess lies in one of the tree's memory banks, or when the tree gives
// nothing usable (no memory node with a bank of non-zero size, a root cell
// count of 0 or above 2, or a lowest base above the last 2 MiB boundary
// below 4 GiB, which could not be rounded up); otherwise the lowest bank's
// base rounded up to 2 MiB.
// Called from the entry code before any global pointer is fixed up: uses no
// global word and only the stack. Never fails.
uint32_t verify_ram_start(uint32_t guess, const void* tree);

}

#endif
