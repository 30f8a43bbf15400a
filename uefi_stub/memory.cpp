// Memory map and page allocation services (see memory.h).
#include "uefi_stub/memory.h"

#include "uefi_stub/console.h"
#include "uefi_stub/globals.h"
#include "uefi_stub/string_routines.h"

namespace uefi_stub {
namespace {

constexpr uint64_t FOUR_GIB = 0x100000000ull;

// Reads system_table anew on each call. That global starts as nullptr, so it must be set before
// any function here that reaches the firmware is called.
EFI_BOOT_SERVICES* boot_services() { return system_table->BootServices; }

}  // namespace

// Steps by desc_size, the stride the firmware reported, because it may be larger than
// sizeof(EFI_MEMORY_DESCRIPTOR); plain array indexing would then land inside the wrong entry. The
// caller keeps index below map_size / desc_size.
EFI_MEMORY_DESCRIPTOR memory_descriptor_at(const EFI_MEMORY_DESCRIPTOR* map, UINTN desc_size,
                                           UINTN index) {
  EFI_MEMORY_DESCRIPTOR d;
  memcpy(&d, reinterpret_cast<const uint8_t*>(map) + index * desc_size, sizeof d);
  return d;
}

// Starts with room for 32 descriptors of 40 bytes. Whenever the firmware
// says the buffer is too small, or leaves fewer than 8 whole descriptors
// spare, the buffer is replaced by one of the reported map size plus 8
// descriptors, for as long as it takes.
EFI_STATUS get_memory_map(const memory_map_refs* refs) {
  EFI_BOOT_SERVICES* const bs = boot_services();
  *refs->desc_size = sizeof(EFI_MEMORY_DESCRIPTOR);
  *refs->map_size = MEMORY_MAP_INITIAL_DESCRIPTORS * *refs->desc_size;
  *refs->buffer_size = *refs->map_size;
  for (;;) {
    void* buffer = nullptr;
    EFI_STATUS status = bs->AllocatePool(EfiLoaderData, *refs->map_size, &buffer);
    if (status != EFI_SUCCESS) {
      return status;
    }
    UINTN key = 0;
    UINT32 version = 0;
    *refs->desc_size = 0;
    // map_size goes in as the buffer's capacity and comes back as the map's size, or as the size
    // needed when the buffer is too small. buffer_size keeps the capacity for the spare-room test
    // below.
    status = bs->GetMemoryMap(refs->map_size, static_cast<EFI_MEMORY_DESCRIPTOR*>(buffer), &key,
                              refs->desc_size, &version);
    // The division runs only after a successful call, when the firmware has filled in desc_size.
    // For example, a 1200-byte map of 48-byte descriptors in the initial 1280 bytes leaves 80 / 48
    // = 1 spare, so the next buffer has 1200 + 8 * 48 = 1584 bytes.
    if (status == EFI_BUFFER_TOO_SMALL ||
        (status == EFI_SUCCESS &&
         (*refs->buffer_size - *refs->map_size) / *refs->desc_size < MEMORY_MAP_SPARE_DESCRIPTORS)) {
      bs->FreePool(buffer);
      *refs->map_size += MEMORY_MAP_SPARE_DESCRIPTORS * *refs->desc_size;
      *refs->buffer_size = *refs->map_size;
      continue;
    }
    if (status != EFI_SUCCESS) {
      bs->FreePool(buffer);
      return status;
    }
    if (refs->map_key != nullptr) {
      *refs->map_key = key;
    }
    if (refs->desc_ver != nullptr) {
      *refs->desc_ver = version;
    }
    *refs->map = static_cast<EFI_MEMORY_DESCRIPTOR*>(buffer);
    // The pool buffer now belongs to the caller, who releases it with FreePool.
    return EFI_SUCCESS;
  }
}

EFI_STATUS allocate_pages_below(uint32_t size, uint32_t* address, uint32_t max_address) {
  // max_address is inclusive, and the limit is rounded down to a page end: 0x12345678 gives
  // limit_end 0x12345000, so the last usable byte is 0x12344FFF. For 0xFFFFFFFF the sum wraps to
  // 0, and subtracting 1 below restores 0xFFFFFFFF.
  const uint32_t limit_end = (max_address + 1) & ~(EFI_PAGE_SIZE - 1);
  // A max address below 0xFFF leaves no whole page under it; the 32-bit
  // limit would otherwise wrap to "anywhere below 4 GiB".
  if (limit_end == 0 && max_address != 0xFFFFFFFFu) {
    return EFI_OUT_OF_RESOURCES;
  }
  EFI_PHYSICAL_ADDRESS memory = limit_end - 1;
  const EFI_STATUS status =
      boot_services()->AllocatePages(AllocateMaxAddress, EfiLoaderData, pages_for_bytes(size), &memory);
  if (status == EFI_SUCCESS) {
    *address = static_cast<uint32_t>(memory);
  }
  return status;
}

// size must be the one used for the allocation, so that the same page count is returned.
void free_pages_of(uint32_t size, uint32_t address) {
  if (size == 0) {
    return;
  }
  boot_services()->FreePages(address, pages_for_bytes(size));
}

EFI_STATUS allocate_first_fit_above(uint32_t size, uint32_t align, uint32_t* address,
                                    uint32_t min_address) {
  // An alignment below a page means a page; only then must it be a power of
  // two (3 or 0xC00 ask for nothing more than page alignment).
  const uint32_t alignment = align < EFI_PAGE_SIZE ? EFI_PAGE_SIZE : align;
  if ((alignment & (alignment - 1)) != 0) {
    return EFI_INVALID_PARAMETER;
  }
  EFI_MEMORY_DESCRIPTOR* map = nullptr;
  UINTN map_size = 0;
  UINTN desc_size = 0;
  UINTN buffer_size = 0;
  const memory_map_refs refs = {&map, &map_size, &desc_size, nullptr, nullptr, &buffer_size};
  EFI_STATUS status = get_memory_map(&refs);
  if (status != EFI_SUCCESS) {
    return status;
  }

  const uint32_t pages = pages_for_bytes(size);
  const uint64_t rounded_size = static_cast<uint64_t>(pages) << EFI_PAGE_SHIFT;
  status = EFI_NOT_FOUND;
  for (UINTN i = 0; i < map_size / desc_size; ++i) {
    const EFI_MEMORY_DESCRIPTOR d = memory_descriptor_at(map, desc_size, i);
    if (d.Type != EfiConventionalMemory || d.NumberOfPages < pages) {
      continue;
    }
    uint64_t start = d.PhysicalStart > min_address ? d.PhysicalStart : min_address;
    start = ((start - 1) | (alignment - 1)) + 1;
    const uint64_t end = start + rounded_size;
    if (end > d.PhysicalStart + (d.NumberOfPages << EFI_PAGE_SHIFT)) {
      continue;
    }
    // Only the low 32 bits of the address are kept: a range reaching past
    // 4 GiB would be reserved at one address and used at another.
    if (end > FOUR_GIB) {
      continue;
    }
    EFI_PHYSICAL_ADDRESS memory = start;
    if (boot_services()->AllocatePages(AllocateAddress, EfiLoaderData, pages, &memory) == EFI_SUCCESS) {
      *address = static_cast<uint32_t>(start);
      status = EFI_SUCCESS;
      break;
    }
  }
  boot_services()->FreePool(map);
  return status;
}

// Tries preferred_address first; align and min_address matter only for the fallback search. The
// old image's pages are not freed, and *image_address changes only once the copy is done, so after
// a failure it still names the old image.
EFI_STATUS relocate_image(uint32_t* image_address, uint32_t image_size, uint32_t allocation_size,
                          uint32_t preferred_address, uint32_t align, uint32_t min_address) {
  if (image_address == nullptr || image_size == 0 || allocation_size == 0 ||
      image_size > allocation_size) {
    return EFI_INVALID_PARAMETER;
  }
  uint32_t new_address = preferred_address;
  EFI_PHYSICAL_ADDRESS memory = preferred_address;
  EFI_STATUS status = boot_services()->AllocatePages(AllocateAddress, EfiLoaderData,
                                                     pages_for_bytes(allocation_size), &memory);
  if (status != EFI_SUCCESS) {
    status = allocate_first_fit_above(allocation_size, align, &new_address, min_address);
    if (status != EFI_SUCCESS) {
      stub_print(STUB_ERROR "ERROR: Failed to allocate usable memory for kernel.\n");
      return status;
    }
  }
  memcpy(address_to_pointer(new_address), address_to_pointer(*image_address), image_size);
  *image_address = new_address;
  return EFI_SUCCESS;
}

}  // namespace uefi_stub
