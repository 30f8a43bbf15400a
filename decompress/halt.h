// The boot program's halts and its character output.
//
// A halt prints "\n\n", its message and "\n\n -- System halted" through
// boot_text_out, then spins for ever. These routines reach their texts
// relative to the code and read no global word, so they may run at any time:
// before the global-pointer fix-up, and under the firmware while the UEFI
// boot stub runs (the division helpers end here on a zero divisor).
#ifndef DECOMPRESS_HALT_H
#define DECOMPRESS_HALT_H

extern "C" {

// Prints the message as above and never returns. It is also the decoder's
// error callback.
[[noreturn]] void halt_with_error(const char* message);

// "Attempting division by 0!": the zero-divisor path of the division helpers.
[[noreturn]] void division_by_zero_halt();
// "detected buffer overflow": a failed bounds check of the device-tree
// library's string-list lookups; routine_name (the checked routine) is unused.
[[noreturn]] void buffer_overflow_halt(const char* routine_name);
// "stack-protector: Kernel stack is corrupted\n": a stack-protector failure.
[[noreturn]] void stack_corruption_halt();

// Gives each byte of the NUL-terminated text, in order and without the NUL,
// to boot_char_out.
void boot_text_out(const char* text);
// The boot program's single output hook. The image discards the byte; test
// builds with BOOT_CONSOLE_SEMIHOSTING print it through semihosting.
void boot_char_out(char byte);

#if defined(BOOT_HOST)
// Host test builds only, supplied by the test support: receive the bytes of
// boot_char_out, and let a test leave a halt instead of spinning.
void boot_host_char_hook(char byte);
[[noreturn]] void boot_host_halt_hook();
#endif

}  // extern "C"

#endif
