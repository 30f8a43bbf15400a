// Resetting the stub's globals between tests (see firmware_test.h).
#include "tests/fake_firmware/firmware_test.h"

#include "uefi_stub/globals.h"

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
}

}  // namespace fake_uefi
