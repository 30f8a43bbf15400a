// The processor registers that the stub reads to record the CPU state:
// CPSR, SCTLR, HSCTLR and ID_MMFR0.
//
// In the image each read is one instruction of inline assembly (see
// cpu_registers.cpp for the register contracts). Host builds have no such
// registers: there the reads return the values in host_cpu, which the fake
// firmware sets, so that tests can start the stub in any mode.
#pragma once

#include <stdint.h>

namespace uefi_stub {

// Program status register: mode field and the HYP mode's value.
constexpr uint32_t PSR_MODE_MASK = 0x1F;
constexpr uint32_t PSR_MODE_SVC = 0x13;
constexpr uint32_t PSR_MODE_HYP = 0x1A;
// SCTLR and HSCTLR bit 0: the MMU is on.
constexpr uint32_t SCTLR_M_BIT = 1u << 0;
// ID_MMFR0 bits 3..0: VMSA support; 5 and above mean the Large Physical
// Address Extension (5: VMSAv7 with LPAE, 6: with PXN, 7: with EL2 extras).
constexpr uint32_t ID_MMFR0_VMSA_MASK = 0xF;
constexpr uint32_t ID_MMFR0_VMSA_LPAE_FIRST = 5;
constexpr uint32_t ID_MMFR0_VMSA_LPAE_LAST = 7;

constexpr bool cpsr_is_hyp(uint32_t cpsr) { return (cpsr & PSR_MODE_MASK) == PSR_MODE_HYP; }

uint32_t read_cpsr();
uint32_t read_sctlr();
// Only legal in HYP mode: call it only when cpsr_is_hyp(read_cpsr()).
uint32_t read_hsctlr();
uint32_t read_id_mmfr0();

#if !defined(BOOT_TARGET)
// What the reads return in host builds. hsctlr_reads_outside_hyp counts
// HSCTLR reads made while cpsr names another mode (an undefined-instruction
// trap on real hardware), so tests can check that there are none.
struct host_cpu_registers {
  uint32_t cpsr;
  uint32_t sctlr;
  uint32_t hsctlr;
  uint32_t id_mmfr0;
  uint32_t hsctlr_reads_outside_hyp;
};
// SVC with the MMU on and an LPAE-capable processor, as EDK2 starts an
// application on QEMU's virt board.
constexpr host_cpu_registers HOST_CPU_DEFAULT = {0x600001d3, 0x00c5187d, 0, 0x10201105, 0};
extern host_cpu_registers host_cpu;
#endif

}  // namespace uefi_stub
