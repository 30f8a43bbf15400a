// Host stand-ins for what the image gives the boot program at run time, so
// that host tests can run its code unchanged:
//  - global_offset_table, whose words point at host variables standing for
//    the bss words, at a payload buffer and at halt_with_error;
//  - a capture of everything boot_char_out prints;
//  - a way to leave a halt: the halt loop calls a hook on the host, which
//    jumps back to the test that expected it.
#ifndef TESTS_SUPPORT_BOOT_HOST_H
#define TESTS_SUPPORT_BOOT_HOST_H

#include <stddef.h>
#include <stdint.h>

#include <functional>
#include <string>

namespace boot_host {

// The boot program's bss words, as the table words reach them.
struct BssWords {
  uintptr_t heap_bound;
  uintptr_t heap_start;
  uintptr_t decompress_dest;
  uint32_t machine_type;
  uint32_t xz_crc32_table[256];
  int32_t heap_live_count;
  uintptr_t heap_next;
};

extern BssWords bss;

// Zeroes the bss words and the console capture, and points the table words
// at them, at payload[0, payload_size) and at halt_with_error.
void reset(const uint8_t* payload = nullptr, size_t payload_size = 0);

// Everything boot_char_out printed since the last reset (or clear_console).
const std::string& console();
void clear_console();

// Runs body; true if it ended in a halt (which is then left), false if it
// returned. A halt outside run_until_halt aborts the test program.
bool run_until_halt(const std::function<void()>& body);

}  // namespace boot_host

#endif
