// Fuzz target: the report code on arbitrary boot data (device tree or tag
// list) and an arbitrary image; the handover report reads both buffers as
// physical memory. Every read must stay inside the buffers (ASan)
// and every emitted line must be one well-formed "TK key=value" line.
#include <stddef.h>
#include <stdint.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "tests/kernel/report.h"
#include "tests/kernel/report_line.h"

extern "C" void emit_line(const char* text) {
  size_t len = strlen(text);
  if (len < 5 || memcmp(text, "TK ", 3) != 0 || text[len - 1] != '\n' || memchr(text, '\n', len - 1) != nullptr ||
      memchr(text, '=', len) == nullptr || len >= REPORT_LINE_MAX)
    abort();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Copies of exactly the given size, so that ASan sees any overread.
  std::vector<uint8_t> boot(data, data + size);
  std::vector<uint8_t> image(data, data + (size < 4096 ? size : 4096));
  tk_entry_state state{};
  state.cpsr = size > 0 ? data[0] : 0x1d3;
  state.midr = size > 4 ? uint32_t(data[1]) << 16 | data[2] : 0;
  state.id_pfr1 = size > 4 ? uint32_t(data[3]) << 16 : 0;
  state.self = 0x40008000;
  state.r2 = 0x44000000;
  report_memory memory{};
  memory.image = image.data();
  memory.image_available = image.size();
  memory.boot_data = boot.data();
  memory.boot_data_available = boot.size();
  // The handover report may read the two buffers at the addresses the state
  // gives them, wherever the tree's memory nodes put RAM.
  physical_window windows[2] = {
      {state.self, uint32_t(state.self + image.size() - 1), reinterpret_cast<uintptr_t>(image.data())},
      {state.r2, uint32_t(state.r2 + boot.size() - 1), reinterpret_cast<uintptr_t>(boot.data())}};
  memory.physical = windows;
  memory.physical_count = image.empty() ? 0 : 2;
  report_all(state, memory);
  return 0;
}
