// Report lines go to the host's semihosting console (SYS_WRITE0); the run
// ends with SYS_EXIT_EXTENDED so the emulator's status is the kernel's verdict.
#include "tests/kernel/arm_defs.h"
#include "tests/kernel/report_line.h"
#include "tests/kernel/semihosting.h"

extern "C" void emit_line(const char* text) { tk_semihost(SYS_WRITE0, reinterpret_cast<uintptr_t>(text)); }

void semihosting_exit(uint32_t code) {
  // The parameter block of SYS_EXIT_EXTENDED: reason, status.
  volatile uint32_t block[2] = {ADP_STOPPED_APPLICATION_EXIT, code};
  tk_semihost(SYS_EXIT_EXTENDED, reinterpret_cast<uintptr_t>(block));
  // A host without the extended call: plain SYS_EXIT tells only pass or fail.
  tk_semihost(SYS_EXIT, code == TK_EXIT_PASS ? ADP_STOPPED_APPLICATION_EXIT : ADP_STOPPED_RUNTIME_ERROR_UNKNOWN);
  for (;;) {
  }
}
