// The CPU check at the start of the boot flow and the CPU-state record that
// the kernel receives as a configuration table.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "uefi_stub/efi.h"

// Published under CPU_STATE_CONFIG_TABLE_GUID (globals.h); 16 bytes of
// EfiLoaderData pool, four little-endian words. The control word is SCTLR,
// or HSCTLR when the mode at that moment was HYP.
struct cpu_state_record {
  uint32_t entry_cpsr;     // CPSR when the stub was entered
  uint32_t entry_control;  // SCTLR (HSCTLR in HYP mode) then
  uint32_t exit_cpsr;      // CPSR after ExitBootServices
  uint32_t exit_control;   // SCTLR (HSCTLR in HYP mode) then
};
static_assert(sizeof(cpu_state_record) == 16, "cpu_state_record is 16 bytes");
static_assert(offsetof(cpu_state_record, entry_cpsr) == 0, "cpu_state_record.entry_cpsr");
static_assert(offsetof(cpu_state_record, entry_control) == 4, "cpu_state_record.entry_control");
static_assert(offsetof(cpu_state_record, exit_cpsr) == 8, "cpu_state_record.exit_cpsr");
static_assert(offsetof(cpu_state_record, exit_control) == 12, "cpu_state_record.exit_control");

namespace uefi_stub {

// Prints the mode ("HYP" or, for every other mode, "SVC") and whether the
// MMU is on, records CPSR and the control word in a new cpu_state_record
// (cpu_state_record_ptr) and publishes it; then refuses a processor without
// the Large Physical Address Extension (ID_MMFR0 bits 3..0 not 5, 6 or 7)
// with EFI_UNSUPPORTED, after removing the table again. Every failure frees
// the record; AllocatePool's or InstallConfigurationTable's status comes back
// unchanged.
EFI_STATUS check_cpu_and_record_state();

// Fills the second half of the record with CPSR and the control word as
// they are after ExitBootServices. Calls no firmware service, prints nothing;
// needs the record made by check_cpu_and_record_state.
void record_cpu_state_after_exit();

}  // namespace uefi_stub
