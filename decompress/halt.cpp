// Halt routines (see halt.h).
#include "decompress/halt.h"

extern "C" {

void halt_with_error(const char* message) {
  boot_text_out("\n\n");
  boot_text_out(message);
  boot_text_out("\n\n -- System halted");
#if defined(BOOT_HOST)
  boot_host_halt_hook();
#endif
  // Spin for ever: no wait-for-interrupt, no change to the interrupt masks or
  // the caches, so that the state stays as it was for a debugger to see. The
  // empty asm keeps the loop a loop.
  for (;;) {
    asm volatile("");
  }
}

void division_by_zero_halt() {
  halt_with_error("Attempting division by 0!");
}

void buffer_overflow_halt(const char* routine_name) {
  (void)routine_name;
  halt_with_error("detected buffer overflow");
}

void stack_corruption_halt() {
  halt_with_error("stack-protector: Kernel stack is corrupted\n");
}

}  // extern "C"
