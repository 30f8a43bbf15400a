// Resetting the stub's globals between tests (see firmware_test.h).
#include "tests/fake_firmware/firmware_test.h"

#include "uefi_stub/cpu_registers.h"
#include "uefi_stub/globals.h"
#include "uefi_stub/kernel_footprint.h"

namespace fake_uefi {

void reset_stub_globals() {
  runtime_virtual_base = RUNTIME_VIRTUAL_BASE_INITIAL;
  runtime_map_is_identity = 0;
  graphics_option = {GRAPHICS_REQUEST_NONE, 0, 0, 0, 0};
  cpu_state_record_ptr = nullptr;
  stub_log_level = STUB_LOG_LEVEL_DEFAULT;
  noinitrd_flag = 0;
  novamap_flag = 0;
  disable_early_pci_dma_flag = 0;
  // The processor registers and the kernel's figures that the host seams
  // report, back to their defaults.
  uefi_stub::host_cpu = uefi_stub::HOST_CPU_DEFAULT;
  uefi_stub::host_kernel_footprint = uefi_stub::HOST_KERNEL_FOOTPRINT_DEFAULT;
}

}  // namespace fake_uefi
