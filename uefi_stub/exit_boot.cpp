// The exit from boot services and the runtime memory map (see exit_boot.h).
#include "uefi_stub/exit_boot.h"

#include "lib/fdt/libfdt.h"
#include "uefi_stub/console.h"
#include "uefi_stub/fdt_update.h"
#include "uefi_stub/globals.h"
#include "uefi_stub/pci_bus_master.h"
#include "uefi_stub/string_routines.h"

namespace uefi_stub {
namespace {

// Descriptors are walked with the firmware's stride, which need not keep
// 8-byte alignment: fields are copied, never accessed in place.
uint8_t* descriptor_bytes(EFI_MEMORY_DESCRIPTOR* map, UINTN offset) {
  return reinterpret_cast<uint8_t*>(map) + offset;
}

void set_virtual_start(uint8_t* descriptor, uint64_t virtual_start) {
  memcpy(descriptor + offsetof(EFI_MEMORY_DESCRIPTOR, VirtualStart), &virtual_start, sizeof virtual_start);
}

// The alignment must be a power of two. An aligned value stays as it is: with 0x10000, 0x20000
// gives 0x20000 and 0x20001 gives 0x30000.
uint64_t round_up(uint64_t value, uint64_t alignment) { return ((value - 1) | (alignment - 1)) + 1; }

// Succeeds only when the property already exists with a length of exactly 4 bytes, which the
// placeholders from build_kernel_fdt provide. Nothing in the tree moves.
bool setprop_inplace_be32(void* tree, int node, const char* name, uint32_t value) {
  uint8_t bytes[4];
  store_be32(bytes, value);
  return fdt_setprop_inplace(tree, node, name, bytes, sizeof bytes) == 0;
}

}  // namespace

bool build_runtime_map(EFI_MEMORY_DESCRIPTOR* map, UINTN map_size, UINTN desc_size,
                       EFI_MEMORY_DESCRIPTOR* runtime_map, uint32_t* count, uint32_t room) {
  *count = 0;
  // The count and the base start over on each call, so a second run after a stale map key rebuilds
  // the layout from scratch.
  uint64_t base = runtime_virtual_base;
  for (UINTN offset = 0; offset < map_size; offset += desc_size) {
    uint8_t* const descriptor = descriptor_bytes(map, offset);
    EFI_MEMORY_DESCRIPTOR d;
    memcpy(&d, descriptor, sizeof d);
    if ((d.Attribute & EFI_MEMORY_RUNTIME) == 0) {
      continue;
    }
    set_virtual_start(descriptor, d.PhysicalStart);
    if (novamap_flag) {
      continue;
    }
    if (!runtime_map_is_identity) {
      // Example: a region at 0x40013000 of 3 pages has offset 0x3000 and span 0x6000. With base at
      // 0x20000000 its virtual start is 0x20003000 and base becomes 0x20006000, which the next
      // region rounds up to at least 0x20010000.
      const uint64_t offset_in_64k = d.PhysicalStart & (RUNTIME_SMALL_ALIGN - 1);
      const uint64_t span = (d.NumberOfPages << EFI_PAGE_SHIFT) + offset_in_64k;
      const bool large = (d.PhysicalStart & (RUNTIME_LARGE_ALIGN - 1)) == 0 && span >= RUNTIME_LARGE_ALIGN;
      base = round_up(base, large ? RUNTIME_LARGE_ALIGN : RUNTIME_SMALL_ALIGN);
      set_virtual_start(descriptor, base + offset_in_64k);
      base += span;
    }
    // Checked before the copy, with a 64-bit product. With 48-byte descriptors and a room of 100,
    // two fit (96 bytes) and the third (144) ends the build.
    if (static_cast<uint64_t>(*count + 1) * desc_size > room) {
      return false;
    }
    // The full stride is copied, including bytes beyond the structure, because
    // SetVirtualAddressMap is later given the same descriptor size.
    memcpy(descriptor_bytes(runtime_map, *count * desc_size), descriptor, desc_size);
    ++*count;
  }
  return true;
}

EFI_STATUS record_final_memory_map(const memory_map_refs* refs, void* context) {
  const runtime_map_context* const ctx = static_cast<const runtime_map_context*>(context);
  if (!build_runtime_map(*refs->map, *refs->map_size, *refs->desc_size, ctx->runtime_map,
                         ctx->runtime_map_count, ctx->runtime_map_room)) {
    return EFI_LOAD_ERROR;
  }
  void* const tree = ctx->device_tree;
  const int chosen = fdt_path_offset(tree, "/chosen");
  if (chosen < 0) {
    return EFI_LOAD_ERROR;
  }
  uint8_t start[8];
  store_be64(start, pointer_to_address(*refs->map));
  // The lengths (8, then 4 bytes each) must match the placeholders. In-place writes keep the
  // tree's size and offsets, so the callback can run twice on the same tree.
  if (fdt_setprop_inplace(tree, chosen, CHOSEN_MMAP_START, start, sizeof start) != 0 ||
      !setprop_inplace_be32(tree, chosen, CHOSEN_MMAP_SIZE, *refs->map_size) ||
      !setprop_inplace_be32(tree, chosen, CHOSEN_MMAP_DESC_SIZE, *refs->desc_size) ||
      !setprop_inplace_be32(tree, chosen, CHOSEN_MMAP_DESC_VER, *refs->desc_ver)) {
    return EFI_LOAD_ERROR;
  }
  return EFI_SUCCESS;
}

EFI_STATUS exit_boot_services_with_map(EFI_HANDLE image_handle, const memory_map_refs* refs,
                                       void* context, exit_boot_callback callback) {
  EFI_BOOT_SERVICES* const bs = system_table->BootServices;
  EFI_STATUS status = get_memory_map(refs);
  if (status != EFI_SUCCESS) {
    return status;
  }
  status = callback(refs, context);
  if (status != EFI_SUCCESS) {
    bs->FreePool(*refs->map);
    return status;
  }
  // This runs after the map was read; if it changes the map, the key goes stale and the retry
  // below copes with that.
  if (disable_early_pci_dma_flag) {
    disable_pci_bus_mastering();
  }
  status = bs->ExitBootServices(image_handle, *refs->map_key);
  // Success leaves here too, as does every error other than a stale key.
  if (status != EFI_INVALID_PARAMETER) {
    return status;
  }
  // The map key went stale (an allocation or a driver changed the map): read
  // the map again into the same buffer, with all of its room. Between the two
  // ExitBootServices calls nothing but GetMemoryMap and the callback runs.
  *refs->map_size = *refs->buffer_size;
  status = bs->GetMemoryMap(refs->map_size, *refs->map, refs->map_key, refs->desc_size, refs->desc_ver);
  if (status != EFI_SUCCESS) {
    return status;
  }
  // The new read overwrote the virtual starts set in the buffer and may have changed the size or
  // the descriptors, so the runtime map and /chosen have to be redone.
  status = callback(refs, context);
  if (status != EFI_SUCCESS) {
    return status;
  }
  return bs->ExitBootServices(image_handle, *refs->map_key);
}

EFI_STATUS update_fdt_and_exit_boot_services(EFI_HANDLE image_handle, void** out_tree,
                                             uint64_t initrd_start, uint64_t initrd_size,
                                             const char* command_line, const void* given_tree,
                                             uint32_t given_tree_size) {
  EFI_MEMORY_DESCRIPTOR* runtime_map = nullptr;
  EFI_MEMORY_DESCRIPTOR* final_map = nullptr;
  UINTN map_size = 0, desc_size = 0, map_key = 0, buffer_size = 0;
  UINT32 desc_ver = 0;
  // refs points at these locals, so each map read updates them; after the exit, map_size,
  // desc_size and desc_ver describe the final map.
  memory_map_refs refs = {&runtime_map, &map_size, &desc_size, &desc_ver, &map_key, &buffer_size};
  EFI_STATUS status = get_memory_map(&refs);
  if (status != EFI_SUCCESS) {
    stub_print(STUB_ERROR "ERROR: Unable to retrieve UEFI memory map.\n");
    return status;
  }
  // Saved now because the final map read reuses buffer_size for its own buffer, while the runtime
  // map stays in this first one.
  const uint32_t runtime_map_room = buffer_size;
  stub_print(STUB_INFO "Exiting boot services...\n");
  // Later reads go to the final map's variable; the first buffer is kept.
  refs.map = &final_map;

  EFI_BOOT_SERVICES* const bs = system_table->BootServices;
  void* new_tree = nullptr;
  // The tree is built before the final map is read, since its page allocation changes the memory
  // map and would make that map's key stale.
  if (build_kernel_fdt(given_tree, given_tree_size, command_line, initrd_start, initrd_size, &new_tree) !=
      EFI_SUCCESS) {
    bs->FreePool(runtime_map);
    return EFI_LOAD_ERROR;
  }

  uint32_t runtime_map_count = 0;
  runtime_map_context context = {runtime_map, &runtime_map_count, new_tree, runtime_map_room};
  status = exit_boot_services_with_map(image_handle, &refs, &context, record_final_memory_map);
  if (status != EFI_SUCCESS) {
    stub_print(STUB_ERROR "ERROR: Exit boot services failed.\n");
    // Frees the whole allocation of NEW_FDT_SIZE, not the smaller size the tree has after packing.
    free_pages_of(NEW_FDT_SIZE, pointer_to_address(new_tree));
    bs->FreePool(runtime_map);
    return EFI_LOAD_ERROR;
  }

  // Boot services are gone: from here on only the runtime service.
  *out_tree = new_tree;
  // In this mode build_runtime_map copied nothing, so there is no map to install and the virtual
  // starts equal the physical ones.
  if (novamap_flag) {
    return EFI_SUCCESS;
  }
  // The first argument is a size in bytes: 5 runtime descriptors of 48 bytes give 240.
  status = system_table->RuntimeServices->SetVirtualAddressMap(runtime_map_count * desc_size, desc_size,
                                                               desc_ver, runtime_map);
  if (status != EFI_SUCCESS) {
    // The runtime services stay at their physical addresses: tell the
    // kernel so by a virtual start of 0 in the final map.
    for (UINTN offset = 0; offset < map_size; offset += desc_size) {
      uint8_t* const descriptor = descriptor_bytes(final_map, offset);
      EFI_MEMORY_DESCRIPTOR d;
      memcpy(&d, descriptor, sizeof d);
      if ((d.Attribute & EFI_MEMORY_RUNTIME) != 0) {
        set_virtual_start(descriptor, 0);
      }
    }
  }
  // A refused virtual map still counts as success: boot services cannot be brought back, and the
  // zeroed virtual starts carry the outcome.
  return EFI_SUCCESS;
}

}  // namespace uefi_stub
