// The device tree handed to the kernel: the firmware's tree from its
// configuration table, and the construction of the new tree (a fresh 2 MiB
// copy of the given tree, or an empty one, with an empty reservation map and
// /chosen filled for the kernel).
#pragma once

#include <stdint.h>

#include "uefi_stub/efi.h"

namespace uefi_stub {

// The new tree's allocation: 2 MiB of pages anywhere below 4 GiB.
constexpr uint32_t NEW_FDT_SIZE = 0x200000;
constexpr uint32_t NEW_FDT_MAX_ADDRESS = 0xFFFFFFFFu;

// Properties of /chosen that the stub writes (the memory-map four are
// placeholders of their final length until the exit callback fills them).
#define CHOSEN_BOOTARGS "bootargs"
#define CHOSEN_INITRD_START "morvo,initrd-start"
#define CHOSEN_INITRD_END "morvo,initrd-end"
#define CHOSEN_SYSTEM_TABLE "morvo,uefi-system-table"
#define CHOSEN_MMAP_START "morvo,uefi-mmap-start"
#define CHOSEN_MMAP_SIZE "morvo,uefi-mmap-size"
#define CHOSEN_MMAP_DESC_SIZE "morvo,uefi-mmap-desc-size"
#define CHOSEN_MMAP_DESC_VER "morvo,uefi-mmap-desc-ver"

// Big-endian stores of the property values.
inline void store_be32(uint8_t* out, uint32_t value) {
  for (int i = 0; i < 4; ++i) {
    out[i] = static_cast<uint8_t>(value >> (24 - 8 * i));
  }
}
inline void store_be64(uint8_t* out, uint64_t value) {
  store_be32(out, static_cast<uint32_t>(value >> 32));
  store_be32(out + 4, static_cast<uint32_t>(value));
}

// The firmware's own tree (EFI_DTB_TABLE_GUID) when its header is valid;
// *size then receives its totalsize. Null without the table; null with a
// message for a bad header. *size is written only when a tree is returned.
// The tree stays in the firmware's memory and is never freed.
void* get_fdt_from_config_table(uint32_t* size);

// Builds the kernel's tree in a new 2 MiB allocation below 4 GiB: the given
// tree (only read; given_size 0 skips the truncation check) opened into it,
// or an empty tree with #address-cells = #size-cells = 2 when given_tree is
// null; every reservation entry deleted; /chosen found or added and given
// "bootargs" (command_line with its NUL, unless null or empty), the initrd
// pair (unless initrd_size is 0), the system table and the four memory-map
// placeholders; then packed. On success *new_tree receives the tree, which
// the caller owns; on failure the messages are printed, nothing stays
// allocated and *new_tree is untouched.
EFI_STATUS build_kernel_fdt(const void* given_tree, uint32_t given_size, const char* command_line,
                            uint64_t initrd_start, uint64_t initrd_size, void** new_tree);

}  // namespace uefi_stub
