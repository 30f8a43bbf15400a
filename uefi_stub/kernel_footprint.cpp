// The kernel's memory figures (see kernel_footprint.h).
#include "uefi_stub/kernel_footprint.h"

#include "uefi_stub/byte_order.h"

namespace uefi_stub {

#if defined(BOOT_TARGET)

// Defined by the image's link: the size word ends the payload and may lie
// at any byte; the extension table is word-aligned. Both are in .text,
// which the firmware has loaded, and are reached relative to the code.
extern "C" const uint8_t uncompressed_size_word[4];
extern "C" const uint32_t ext_table[7];

namespace {
constexpr unsigned EXT_TABLE_BSS_SIZE_WORD = 3;
}  // namespace

kernel_footprint image_kernel_footprint() {
  return {read_le32(uncompressed_size_word), ext_table[EXT_TABLE_BSS_SIZE_WORD]};
}

#else

kernel_footprint host_kernel_footprint = HOST_KERNEL_FOOTPRINT_DEFAULT;

kernel_footprint image_kernel_footprint() { return host_kernel_footprint; }

#endif

}  // namespace uefi_stub
