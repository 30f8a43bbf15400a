// Definitions of the boot stub's globals (see globals.h). This file is
// compiled with -fno-toplevel-reorder so that the variables stay in source
// order inside .data.stub_globals; each one is initialised explicitly and
// carries the section attribute, so none is moved to .bss.
#include "uefi_stub/globals.h"

#define STUB_GLOBAL __attribute__((section(".data.stub_globals")))

STUB_GLOBAL uint64_t runtime_virtual_base = RUNTIME_VIRTUAL_BASE_INITIAL;
STUB_GLOBAL EFI_SYSTEM_TABLE* system_table = nullptr;
STUB_GLOBAL uint8_t runtime_map_is_identity = 0;
STUB_GLOBAL graphics_option_record graphics_option = {GRAPHICS_REQUEST_NONE, 0, 0, 0, 0};
STUB_GLOBAL EFI_GUID CPU_STATE_CONFIG_TABLE_GUID = {
    0xef79e4aa, 0x3c3d, 0x4989, {0xb9, 0x02, 0x07, 0xa9, 0x43, 0xe5, 0x50, 0xd2}};
STUB_GLOBAL EFI_GUID FRAMEBUFFER_CONFIG_TABLE_GUID = {
    0xe03fc20a, 0x85dc, 0x406e, {0xb9, 0x0e, 0x4a, 0xb5, 0x02, 0x37, 0x1d, 0x95}};
STUB_GLOBAL cpu_state_record* cpu_state_record_ptr = nullptr;
STUB_GLOBAL int32_t stub_log_level = STUB_LOG_LEVEL_DEFAULT;
STUB_GLOBAL uint8_t noinitrd_flag = 0;
STUB_GLOBAL uint8_t novamap_flag = 0;
STUB_GLOBAL uint8_t disable_early_pci_dma_flag = 0;
