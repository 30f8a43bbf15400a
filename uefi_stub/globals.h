// The boot stub's global state. Every variable lies in the image's
// initialised data (input section .data.stub_globals, placed directly after
// global_offset_table) with the value it must hold when the firmware has
// loaded the image; nothing resets them during a run. The stub reaches them
// relative to its own code, never through the boot program's GOT.
//
// Offsets from the start of .data.stub_globals (the section is 8-aligned):
//   0 runtime_virtual_base, 8 system_table, 12 runtime_map_is_identity,
//   16 graphics_option (20 bytes), 36 CPU_STATE_CONFIG_TABLE_GUID,
//   52 FRAMEBUFFER_CONFIG_TABLE_GUID, 68 cpu_state_record_ptr,
//   72 stub_log_level, 76 noinitrd_flag, 77 novamap_flag,
//   78 disable_early_pci_dma_flag.
#pragma once

#include <stdint.h>

#include "uefi_stub/efi.h"
#include "uefi_stub/graphics_option.h"

struct cpu_state_record;

// First virtual address of the packed runtime layout; never changed.
extern uint64_t runtime_virtual_base;
extern EFI_SYSTEM_TABLE* system_table;
extern uint8_t runtime_map_is_identity;
extern graphics_option_record graphics_option;
// The two GUIDs are constants, but they live in the same writable section as
// the other globals (one section cannot mix read-only and writable objects).
extern EFI_GUID CPU_STATE_CONFIG_TABLE_GUID;
extern EFI_GUID FRAMEBUFFER_CONFIG_TABLE_GUID;
extern cpu_state_record* cpu_state_record_ptr;
// Levelled messages below this level are shown: 7 by default, 4 with
// "quiet", 10 with "efi=debug".
extern int32_t stub_log_level;
extern uint8_t noinitrd_flag;
extern uint8_t novamap_flag;
extern uint8_t disable_early_pci_dma_flag;

constexpr int32_t STUB_LOG_LEVEL_DEFAULT = 7;
constexpr int32_t STUB_LOG_LEVEL_QUIET = 4;
constexpr int32_t STUB_LOG_LEVEL_DEBUG = 10;
constexpr uint64_t RUNTIME_VIRTUAL_BASE_INITIAL = 0x20000000;
