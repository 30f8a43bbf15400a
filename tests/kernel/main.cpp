// tk_main: called once by the entry code with the recorded state; reports and
// ends QEMU through semihosting.
#include "tests/kernel/arm_defs.h"
#include "tests/kernel/report.h"
#include "tests/kernel/semihosting.h"

namespace {

// Largest device tree the report reads at r2.
constexpr uint32_t DTB_READ_LIMIT = 0x4000000;

const uint8_t* at(uint32_t address) { return reinterpret_cast<const uint8_t*>(static_cast<uintptr_t>(address)); }

// Bytes from address to the top of the 32-bit address space, capped.
size_t readable_from(uint32_t address, uint32_t cap) {
  uint32_t to_top = 0xffffffffu - address + 1u;  // 0 means the whole space
  return (to_top == 0 || to_top > cap) ? cap : to_top;
}

}  // namespace

extern "C" [[noreturn]] void tk_main(const tk_entry_state* state) {
  report_memory memory{};
  memory.image = at(state->self);
  memory.image_available = readable_from(state->self, 0xffffffffu);
  // The table a boot program leaves sits 16 KiB below the kernel, rounded down to 16 KiB.
  if (state->self >= TTB_SIZE) {
    memory.ttb_address = (state->self - TTB_SIZE) & ~(TTB_SIZE - 1);
    memory.ttb = at(memory.ttb_address);
  }
  // r2 is read only when it is word aligned and not zero.
  if (state->r2 != 0 && (state->r2 & 3) == 0) {
    memory.boot_data = at(state->r2);
    memory.boot_data_available = readable_from(state->r2, DTB_READ_LIMIT);
  }
  // The handover report may read any RAM bank that the device tree names.
  physical_window everything{0, 0xffffffffu, 0};
  memory.physical = &everything;
  memory.physical_count = 1;
  uint32_t code = report_all(*state, memory);
  semihosting_exit(code);
}
