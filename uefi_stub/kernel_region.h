// The memory into which the boot program decompresses the kernel after
// ExitBootServices.
//
// A block is taken first fit from free memory at 4 KiB alignment; kernel_base
// is its start rounded to 2 MiB (down when that lies at most 0x3000 below the
// start, else up); the reservation runs from reserve_addr = kernel_base +
// 0x3000, and the rest of the block is given back. The boot program puts its
// translation table at kernel_base + 0x4000 and the kernel at kernel_base +
// 0x8000, followed by the kernel's image and bss.
//
// Sizes: a block of 34 MiB and a reservation of 32 MiB at least; when the
// kernel's image and bss (from the entry offset on) need more than the
// reservation, both grow by the same whole pages, so the kernel never runs
// into memory that the firmware may hand to someone else.
#pragma once

#include <stdint.h>

#include "uefi_stub/efi.h"
#include "uefi_stub/kernel_footprint.h"

namespace uefi_stub {

constexpr uint32_t KERNEL_BLOCK_MIN_SIZE = 0x2200000;        // 34 MiB
constexpr uint32_t KERNEL_BLOCK_ALIGN = 0x1000;
constexpr uint32_t KERNEL_BASE_ALIGN = 0x200000;             // 2 MiB
constexpr uint32_t KERNEL_RESERVE_OFFSET = 0x3000;           // reserve_addr - kernel_base
constexpr uint32_t KERNEL_RESERVATION_MIN_SIZE = 0x2000000;  // 32 MiB

// The block and reservation sizes for a kernel of that footprint; false when
// the block would not fit below 4 GiB at all.
struct kernel_region_sizes {
  uint32_t block;
  uint32_t reservation;
};
bool kernel_region_sizes_for(kernel_footprint footprint, kernel_region_sizes* sizes);

// Reserves the region for this image's kernel. On success stores the image
// address (kernel_base + 0x8000), reserve_addr and the reservation's size;
// on failure stores nothing, leaves nothing allocated and returns
// allocate_first_fit_above's status (EFI_NOT_FOUND when nothing fits).
EFI_STATUS reserve_kernel_region(uint32_t* image_address, uint32_t* reserve_addr,
                                 uint32_t* reserve_size);

}  // namespace uefi_stub
