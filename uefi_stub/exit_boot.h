// The exit from boot services: the first memory map (whose buffer becomes
// the runtime map), the kernel's device tree, the final memory map with its
// exit callback, ExitBootServices with one retry on a stale map key, and
// SetVirtualAddressMap with the packed runtime layout.
#pragma once

#include <stdint.h>

#include "uefi_stub/efi.h"
#include "uefi_stub/memory.h"

namespace uefi_stub {

// Alignments of the runtime virtual layout: every region keeps its offset
// inside 64 KiB; a 2 MiB-aligned region of at least 2 MiB keeps 2 MiB
// alignment.
constexpr uint64_t RUNTIME_SMALL_ALIGN = 0x10000;
constexpr uint64_t RUNTIME_LARGE_ALIGN = 0x200000;

// What the exit callback works on.
struct runtime_map_context {
  EFI_MEMORY_DESCRIPTOR* runtime_map;  // receives the runtime descriptors
  uint32_t* runtime_map_count;         // descriptors in runtime_map
  void* device_tree;                   // the new tree, edited in place
  // Bytes that runtime_map holds (the first map's buffer size): the callback
  // never writes past them.
  uint32_t runtime_map_room;
};

// Called by exit_boot_services_with_map on every final map it reads, just
// before ExitBootServices. It must call no firmware service.
typedef EFI_STATUS (*exit_boot_callback)(const memory_map_refs* refs, void* context);

// Builds the kernel's tree from the given one (or none) and leaves boot
// services. On EFI_SUCCESS boot services are gone, *out_tree holds the new
// tree, and the new tree, the final map and the runtime map stay allocated
// for the kernel. On failure *out_tree is untouched, the new tree and the
// first map's buffer are freed, and the status is EFI_LOAD_ERROR (or the
// first map read's own status).
EFI_STATUS update_fdt_and_exit_boot_services(EFI_HANDLE image_handle, void** out_tree,
                                             uint64_t initrd_start, uint64_t initrd_size,
                                             const char* command_line, const void* given_tree,
                                             uint32_t given_tree_size);

// Reads the final map through refs, runs callback on it, switches PCI bus
// mastering off when asked to (once), and calls ExitBootServices; on a stale
// map key (EFI_INVALID_PARAMETER) reads the map again into the same buffer,
// runs the callback again and makes a last ExitBootServices call.
EFI_STATUS exit_boot_services_with_map(EFI_HANDLE image_handle, const memory_map_refs* refs,
                                       void* context, exit_boot_callback callback);

// The exit callback: builds the runtime map from the final map and writes
// the final map's address, size, descriptor size and version into /chosen
// in place. EFI_LOAD_ERROR when /chosen or a placeholder is missing, or when
// the runtime descriptors would not fit the runtime map.
EFI_STATUS record_final_memory_map(const memory_map_refs* refs, void* context);

// Gives every runtime descriptor of map its virtual start (in map itself)
// and copies them to runtime_map from its first entry on, counting them in
// *count. With novamap_flag set nothing is copied and virtual = physical;
// with runtime_map_is_identity copies keep virtual = physical. Returns false
// (having copied only what fits) when the copies would need more than room
// bytes.
bool build_runtime_map(EFI_MEMORY_DESCRIPTOR* map, UINTN map_size, UINTN desc_size,
                       EFI_MEMORY_DESCRIPTOR* runtime_map, uint32_t* count, uint32_t room);

}  // namespace uefi_stub
