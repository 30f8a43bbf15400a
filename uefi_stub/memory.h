// The stub's memory services: the memory map with room to spare, whole-page
// allocations below a limit or first fit above a minimum, page frees, image
// relocation and configuration-table lookup.
//
// Addresses are 32-bit throughout the stub: the firmware gets them as 64-bit
// values with a zero high word, and of an address that it hands back only
// the low 32 bits are kept. Every allocation here is EfiLoaderData.
#pragma once

#include <stdint.h>

#include "uefi_stub/efi.h"

namespace uefi_stub {

// Every map read keeps room for this many more descriptors.
constexpr uint32_t MEMORY_MAP_SPARE_DESCRIPTORS = 8;
constexpr uint32_t MEMORY_MAP_INITIAL_DESCRIPTORS = 32;

// Where get_memory_map puts its results: pointers to the caller's variables.
// desc_ver and map_key may be null.
struct memory_map_refs {
  EFI_MEMORY_DESCRIPTOR** map;  // the pool buffer holding the descriptors
  UINTN* map_size;              // bytes of descriptors in it
  UINTN* desc_size;             // the firmware's descriptor size (the stride)
  UINT32* desc_ver;
  UINTN* map_key;
  UINTN* buffer_size;  // bytes allocated for the buffer
};

// The number of 4 KiB pages that hold size bytes, computed without
// wrapping (sizes up to 4 GiB - 1 need at most 0x100000 pages).
constexpr uint32_t pages_for_bytes(uint32_t size) {
  return static_cast<uint32_t>((static_cast<uint64_t>(size) + EFI_PAGE_SIZE - 1) >> EFI_PAGE_SHIFT);
}

// The descriptor at index of a map walked with the firmware's stride.
// Copied out, so that strides which are no multiple of 8 are read safely.
EFI_MEMORY_DESCRIPTOR memory_descriptor_at(const EFI_MEMORY_DESCRIPTOR* map, UINTN desc_size,
                                           UINTN index);

// Reads the memory map into a new pool buffer with room for at least 8 more
// descriptors. On success the caller owns the buffer (FreePool); on failure
// nothing stays allocated.
EFI_STATUS get_memory_map(const memory_map_refs* refs);

// Allocates the pages for size bytes anywhere with their last byte at or
// below ((max_address + 1) & ~0xFFF) - 1 (so 0xFFFFFFFF means below 4 GiB).
// On success stores the start; on failure leaves *address alone and returns
// the firmware's status (EFI_OUT_OF_RESOURCES when no page can lie below the
// limit at all).
EFI_STATUS allocate_pages_below(uint32_t size, uint32_t* address, uint32_t max_address);

// Frees the pages of an allocation of size bytes at address; nothing for 0.
void free_pages_of(uint32_t size, uint32_t address);

// Allocates the pages for size bytes in the first EfiConventionalMemory range
// of the map, in map order, that holds them at a multiple of align (at least
// 4 KiB: a smaller one is raised to 4 KiB, a larger one must be a power of
// two) at or above min_address and wholly below 4 GiB.
// EFI_NOT_FOUND when no range fitted or the firmware refused every
// candidate, EFI_INVALID_PARAMETER for an alignment that is no power of two.
EFI_STATUS allocate_first_fit_above(uint32_t size, uint32_t align, uint32_t* address,
                                    uint32_t min_address);

// Moves an image into a new allocation of allocation_size bytes: at
// preferred_address if the firmware gives it, else the first fit above
// min_address. The old pages stay allocated.
EFI_STATUS relocate_image(uint32_t* image_address, uint32_t image_size, uint32_t allocation_size,
                          uint32_t preferred_address, uint32_t align, uint32_t min_address);

// The VendorTable of the first configuration table whose GUID equals guid,
// or null.
void* find_config_table(EFI_GUID guid);

inline void* address_to_pointer(uint32_t address) {
  return reinterpret_cast<void*>(static_cast<uintptr_t>(address));
}
inline uint32_t pointer_to_address(const void* pointer) {
  return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(pointer));
}

}  // namespace uefi_stub
