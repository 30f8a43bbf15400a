// CPU check and CPU-state record (see cpu_state.h).
#include "uefi_stub/cpu_state.h"

#include "uefi_stub/console.h"
#include "uefi_stub/cpu_registers.h"
#include "uefi_stub/globals.h"

namespace uefi_stub {
namespace {

// SCTLR, or HSCTLR in HYP mode (where SCTLR describes the other world and
// HSCTLR is the one that can be read at all).
uint32_t control_word_for(uint32_t cpsr) { return cpsr_is_hyp(cpsr) ? read_hsctlr() : read_sctlr(); }

// Both ends are checked, so a field value above 7 is refused as well as one below 5. Only the low
// four bits count: 0x10201105 gives 5 and passes, 0x10201103 gives 3 and fails.
bool has_lpae(uint32_t id_mmfr0) {
  const uint32_t vmsa = id_mmfr0 & ID_MMFR0_VMSA_MASK;
  return vmsa >= ID_MMFR0_VMSA_LPAE_FIRST && vmsa <= ID_MMFR0_VMSA_LPAE_LAST;
}

}  // namespace

EFI_STATUS check_cpu_and_record_state() {
  EFI_BOOT_SERVICES* const bs = system_table->BootServices;
  const uint32_t cpsr = read_cpsr();
  const uint32_t control = control_word_for(cpsr);
  stub_print(STUB_INFO "Entering in %s mode with MMU %sabled\n", cpsr_is_hyp(cpsr) ? "HYP" : "SVC",
             (control & SCTLR_M_BIT) != 0 ? "en" : "dis");

  void* buffer = nullptr;
  EFI_STATUS status = bs->AllocatePool(EfiLoaderData, sizeof(cpu_state_record), &buffer);
  if (status != EFI_SUCCESS) {
    stub_print(STUB_ERROR "ERROR: allocate_pool() failed\n");
    return status;
  }
  cpu_state_record* const record = static_cast<cpu_state_record*>(buffer);
  // The global is set before publication, so each later failure path has to clear it as well as
  // free the record; otherwise it would point at freed pool.
  cpu_state_record_ptr = record;
  record->entry_cpsr = cpsr;
  record->entry_control = control;

  status = bs->InstallConfigurationTable(&CPU_STATE_CONFIG_TABLE_GUID, record);
  if (status != EFI_SUCCESS) {
    stub_print(STUB_ERROR "ERROR: install_configuration_table() failed\n");
    bs->FreePool(record);
    cpu_state_record_ptr = nullptr;
    return status;
  }

  if (!has_lpae(read_id_mmfr0())) {
    stub_print(STUB_ERROR "ERROR: This LPAE kernel is not supported by your CPU\n");
    // A null table pointer removes the entry for this GUID. This comes before FreePool, or the
    // configuration table would list freed memory.
    bs->InstallConfigurationTable(&CPU_STATE_CONFIG_TABLE_GUID, nullptr);
    bs->FreePool(record);
    cpu_state_record_ptr = nullptr;
    return EFI_UNSUPPORTED;
  }
  return EFI_SUCCESS;
}

void record_cpu_state_after_exit() {
  // CPSR is read afresh so that the control word is picked by the current mode, not by the one at
  // entry.
  const uint32_t cpsr = read_cpsr();
  cpu_state_record_ptr->exit_cpsr = cpsr;
  cpu_state_record_ptr->exit_control = control_word_for(cpsr);
}

}  // namespace uefi_stub
