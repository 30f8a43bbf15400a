// Semihosting output and exit of the test kernel.
#ifndef TESTS_KERNEL_SEMIHOSTING_H
#define TESTS_KERNEL_SEMIHOSTING_H

#include <stdint.h>

// One semihosting operation (entry in semihosting.S).
extern "C" uint32_t tk_semihost(uint32_t op, uintptr_t arg);

// Ends the emulator with `code` as its exit status; spins if the host does not stop.
[[noreturn]] void semihosting_exit(uint32_t code);

#endif
