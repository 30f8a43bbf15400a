// The boot program's text and character output (see halt.h).
#include "decompress/halt.h"

#if defined(BOOT_CONSOLE_SEMIHOSTING) && !defined(BOOT_HOST)
#include "lib/semihosting.h"
#endif

extern "C" {

void boot_text_out(const char* text) {
  // One byte at a time: a text may start at any address.
  for (const char* p = text; *p != '\0'; ++p) {
    boot_char_out(*p);
  }
}

void boot_char_out(char byte) {
#if defined(BOOT_HOST)
  boot_host_char_hook(byte);
#elif defined(BOOT_CONSOLE_SEMIHOSTING)
  semihosting_call(SEMIHOSTING_SYS_WRITEC, &byte);
#else
  // No output device in the image: the byte is dropped.
  (void)byte;
#endif
}

}  // extern "C"
