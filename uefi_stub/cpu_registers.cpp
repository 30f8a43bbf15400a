// Processor register reads (see cpu_registers.h).
#include "uefi_stub/cpu_registers.h"

#if defined(BOOT_TARGET)
#include "cache/cp15.h"
#endif

namespace uefi_stub {

#if defined(BOOT_TARGET)

// Register contract of every routine here (each compiles to one MRS or MRC
// and a return): no input; result in r0; changes r0 only; no stack, flags
// or memory touched. None of them faults in SVC or HYP mode, except the
// HSCTLR read, which is undefined outside HYP mode.

uint32_t read_cpsr() {
  uint32_t value;
  asm volatile("mrs %0, cpsr" : "=r"(value));
  return value;
}

uint32_t read_sctlr() {
  uint32_t value;
  asm volatile(CP15_READ(CP15_SCTLR) : "=r"(value));
  return value;
}

uint32_t read_hsctlr() {
  uint32_t value;
  asm volatile(CP15_READ(CP15_HSCTLR) : "=r"(value));
  return value;
}

uint32_t read_id_mmfr0() {
  uint32_t value;
  asm volatile(CP15_READ(CP15_ID_MMFR0) : "=r"(value));
  return value;
}

#else

host_cpu_registers host_cpu = HOST_CPU_DEFAULT;

uint32_t read_cpsr() { return host_cpu.cpsr; }
uint32_t read_sctlr() { return host_cpu.sctlr; }
uint32_t read_hsctlr() {
  if (!cpsr_is_hyp(host_cpu.cpsr)) {
    ++host_cpu.hsctlr_reads_outside_hyp;
  }
  return host_cpu.hsctlr;
}
uint32_t read_id_mmfr0() { return host_cpu.id_mmfr0; }

#endif

}  // namespace uefi_stub
