// The boot stub's PE entry point: the boot flow under the firmware, from the
// system-table check to the jump into the boot program.
#pragma once

#include <stdint.h>

#include "uefi_stub/efi.h"

// The empty memory-reservation list the stub publishes for the kernel.
struct memreserve_record {
  uint32_t size;   // 0
  uint32_t count;  // 0
  uint64_t next;   // 0
};
static_assert(sizeof(memreserve_record) == 16, "memreserve_record is 16 bytes");
static_assert(offsetof(memreserve_record, count) == 4, "memreserve_record.count");
static_assert(offsetof(memreserve_record, next) == 8, "memreserve_record.next");

namespace uefi_stub {

constexpr EFI_GUID MEMRESERVE_CONFIG_TABLE_GUID = {
    0x888eb0c6, 0x8ede, 0x4ff5, {0xa8, 0xf0, 0x9a, 0xee, 0x5c, 0xb9, 0x77, 0xc2}};

// The initrd lies below the image address rounded down to 4 MiB plus
// 512 MiB. Computed in 64 bits and capped at the last 32-bit address, so an
// image at or above 0xE0000000 does not wrap the limit to a low address.
constexpr uint32_t INITRD_WINDOW_ALIGN = 0x400000;
constexpr uint32_t INITRD_WINDOW_SIZE = 0x20000000;
uint32_t initrd_address_limit(uint32_t image_address);

}  // namespace uefi_stub

// The boot program's re-entry point (entry/handover.S): r0 = the kernel's
// execution address, r1 = the device tree, r2 = its total size.
extern "C" [[noreturn]] void reenter_from_uefi_stub(uint32_t kernel_address, uint32_t tree, uint32_t tree_size);

// Called once by the firmware. Returns only when the boot fails, with a
// UEFI status, after freeing what the flow allocated.
extern "C" EFI_STATUS stub_entry(EFI_HANDLE image_handle, EFI_SYSTEM_TABLE* table);
