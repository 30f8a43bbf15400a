// Ends QEMU from a test-only PE entry: semihosting SYS_EXIT_EXTENDED with
// the given status (works before and after ExitBootServices).
#pragma once

#include <stdint.h>

#include "lib/semihosting.h"

[[noreturn]] inline void exit_qemu(uint32_t status) {
  const uint32_t block[2] = {SEMIHOSTING_ADP_STOPPED_APPLICATION_EXIT, status};
  for (;;) {
    semihosting_call(SEMIHOSTING_SYS_EXIT_EXTENDED, block);
  }
}
