// Kernel region reservation (see kernel_region.h).
#include "uefi_stub/kernel_region.h"

#include "image/layout.h"
#include "uefi_stub/console.h"
#include "uefi_stub/globals.h"
#include "uefi_stub/memory.h"

namespace uefi_stub {
namespace {

// The largest whole-page block below 4 GiB.
constexpr uint64_t LARGEST_BLOCK = 0x100000000ull - EFI_PAGE_SIZE;

}  // namespace

bool kernel_region_sizes_for(kernel_footprint footprint, kernel_region_sizes* sizes) {
  // From reserve_addr to the end of the kernel's bss, in whole pages.
  const uint64_t needed = uint64_t{KERNEL_ENTRY_OFFSET - KERNEL_RESERVE_OFFSET} + footprint.image_size +
                          footprint.bss_size;
  const uint64_t needed_pages = (needed + EFI_PAGE_SIZE - 1) & ~uint64_t{EFI_PAGE_SIZE - 1};
  const uint64_t growth = needed_pages > KERNEL_RESERVATION_MIN_SIZE ? needed_pages - KERNEL_RESERVATION_MIN_SIZE : 0;
  const uint64_t block = KERNEL_BLOCK_MIN_SIZE + growth;
  if (block > LARGEST_BLOCK) {
    return false;
  }
  sizes->block = static_cast<uint32_t>(block);
  sizes->reservation = static_cast<uint32_t>(KERNEL_RESERVATION_MIN_SIZE + growth);
  return true;
}

EFI_STATUS reserve_kernel_region(uint32_t* image_address, uint32_t* reserve_addr,
                                 uint32_t* reserve_size) {
  kernel_region_sizes sizes;
  uint32_t start = 0;
  const EFI_STATUS status = kernel_region_sizes_for(image_kernel_footprint(), &sizes)
                                ? allocate_first_fit_above(sizes.block, KERNEL_BLOCK_ALIGN, &start, 0)
                                : EFI_NOT_FOUND;
  if (status != EFI_SUCCESS) {
    stub_print(STUB_ERROR "ERROR: Unable to allocate memory for uncompressed kernel.\n");
    return status;
  }

  // Rounding down is allowed as long as reserve_addr stays inside the block.
  uint32_t kernel_base;
  if (start % KERNEL_BASE_ALIGN <= KERNEL_RESERVE_OFFSET) {
    kernel_base = start & ~(KERNEL_BASE_ALIGN - 1);
  } else {
    kernel_base = (start | (KERNEL_BASE_ALIGN - 1)) + 1;
    stub_print(STUB_INFO "Free memory starts at 0x%lx, setting kernel_base to 0x%lx\n", start, kernel_base);
  }
  const uint32_t reserved = kernel_base + KERNEL_RESERVE_OFFSET;

  // Give back what lies before and after the reservation: the head is 0 to
  // 2 MiB - 4 KiB long, the tail 4 KiB to 2 MiB.
  EFI_BOOT_SERVICES* const bs = system_table->BootServices;
  if (reserved > start) {
    bs->FreePages(start, (reserved - start) / EFI_PAGE_SIZE);
  }
  const uint32_t reservation_end = reserved + sizes.reservation;
  bs->FreePages(reservation_end, (start + sizes.block - reservation_end) / EFI_PAGE_SIZE);

  *image_address = kernel_base + KERNEL_ENTRY_OFFSET;
  *reserve_addr = reserved;
  *reserve_size = sizes.reservation;
  stub_print(STUB_DEBUG "DEBUG: image addr == 0x%lx, reserve_addr == 0x%lx\n", *image_address, reserved);
  return EFI_SUCCESS;
}

}  // namespace uefi_stub
