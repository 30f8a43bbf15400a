// What the kernel inside this image needs in memory: its decompressed size
// (the little-endian word after the XZ stream) and the memory it uses beyond
// that (the bss size of the image's extension table). The kernel region is
// made large enough for both, from the kernel's entry offset on.
#pragma once

#include <stdint.h>

namespace uefi_stub {

struct kernel_footprint {
  uint32_t image_size;  // the payload's uncompressed size word
  uint32_t bss_size;    // extension table word 3
};

// In the image: the figures read from the image itself. In host builds: the
// value of host_kernel_footprint, which tests set.
kernel_footprint image_kernel_footprint();

#if !defined(BOOT_TARGET)
// A kernel of 4 MiB without bss: it fits the smallest region.
constexpr kernel_footprint HOST_KERNEL_FOOTPRINT_DEFAULT = {4u << 20, 0};
extern kernel_footprint host_kernel_footprint;
#endif

}  // namespace uefi_stub
