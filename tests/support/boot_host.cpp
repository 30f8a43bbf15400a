// Host stand-ins for the image's table, bss words, console and halt loop
// (see boot_host.h).
#include "tests/support/boot_host.h"

#include <setjmp.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "decompress/halt.h"
#include "image/global_offset_table.h"

extern "C" {
// Gives the boot code its table and variables on the host and records what it does with them.
// reset fills the table with the addresses of the bss fields, the payload and halt_with_error, so
// it must run before code that reads through the table. Printed bytes gather in captured through
// the character hook. A halt reaches the halt hook, which jumps back into the run_until_halt call
// whose buffer halt_target holds.
uintptr_t global_offset_table[GOT_WORD_COUNT];
}

namespace boot_host {

BssWords bss;

namespace {

std::string captured;
// Null while no run_until_halt is active; the halt hook then aborts instead of jumping.
jmp_buf* halt_target = nullptr;

}  // namespace

void reset(const uint8_t* payload, size_t payload_size) {
  memset(&bss, 0, sizeof bss);
  captured.clear();
  // One past the last payload byte; equal to the start when the size is 0.
  global_offset_table[GOT_PAYLOAD_END] = reinterpret_cast<uintptr_t>(payload) + payload_size;
  global_offset_table[GOT_HEAP_NEXT] = reinterpret_cast<uintptr_t>(&bss.heap_next);
  global_offset_table[GOT_PAYLOAD_START] = reinterpret_cast<uintptr_t>(payload);
  global_offset_table[GOT_HEAP_LIVE_COUNT] = reinterpret_cast<uintptr_t>(&bss.heap_live_count);
  global_offset_table[GOT_XZ_CRC32_TABLE] = reinterpret_cast<uintptr_t>(&bss.xz_crc32_table);
  global_offset_table[GOT_HEAP_BOUND] = reinterpret_cast<uintptr_t>(&bss.heap_bound);
  global_offset_table[GOT_HALT_WITH_ERROR] = reinterpret_cast<uintptr_t>(&halt_with_error);
  global_offset_table[GOT_DECOMPRESS_DEST] = reinterpret_cast<uintptr_t>(&bss.decompress_dest);
  global_offset_table[GOT_MACHINE_TYPE] = reinterpret_cast<uintptr_t>(&bss.machine_type);
  global_offset_table[GOT_HEAP_START] = reinterpret_cast<uintptr_t>(&bss.heap_start);
}

const std::string& console() {
  return captured;
}

void clear_console() {
  captured.clear();
}

bool run_until_halt(const std::function<void()>& body) {
  jmp_buf target;
  // Kept so that calls can nest: both ways out put the enclosing call's target back, before this
  // frame's buffer goes away.
  jmp_buf* const outer = halt_target;
  halt_target = &target;
  if (setjmp(target) != 0) {
    halt_target = outer;
    return true;
  }
  body();
  halt_target = outer;
  return false;
}

}  // namespace boot_host

extern "C" void boot_host_char_hook(char byte) {
  boot_host::captured.push_back(byte);
}

extern "C" void boot_host_halt_hook() {
  if (boot_host::halt_target == nullptr) {
    fprintf(stderr, "unexpected halt; console:\n%s\n", boot_host::captured.c_str());
    abort();
  }
  longjmp(*boot_host::halt_target, 1);
}
