// The whole report of the test kernel: entry registers and processor state,
// the image's own CRC check, the boot data (device tree or tag list), the
// generic timer, the translation table below the image and, after a UEFI
// boot stub, what it handed over (uefi_report.h).
#ifndef TESTS_KERNEL_REPORT_H
#define TESTS_KERNEL_REPORT_H

#include <stddef.h>
#include <stdint.h>

#include "tests/kernel/arm_defs.h"
#include "tests/kernel/uefi_report.h"

// What the entry code recorded, pushed by it in this order.
struct tk_entry_state {
  uint32_t r0;
  uint32_t r1;
  uint32_t r2;
  uint32_t cpsr;
  uint32_t self;     // run address of the image's first byte
  uint32_t sctlr;
  uint32_t midr;
  uint32_t hsctlr;   // 0 unless entered in HYP mode
  uint32_t id_pfr1;  // 0 unless the core uses the CPUID scheme
  uint32_t cntvct_low;
  uint32_t cntvct_high;
  uint32_t scratch;  // base of the stack area after the image
};
constexpr uint32_t TK_ENTRY_STATE_WORDS = 12;  // entry.S pushes r0-r11
static_assert(sizeof(tk_entry_state) == TK_ENTRY_STATE_WORDS * 4, "entry.S pushes twelve words");
static_assert(offsetof(tk_entry_state, cpsr) == 3 * 4 && offsetof(tk_entry_state, self) == 4 * 4 &&
                  offsetof(tk_entry_state, hsctlr) == 7 * 4 && offsetof(tk_entry_state, cntvct_low) == 9 * 4 &&
                  offsetof(tk_entry_state, scratch) == 11 * 4,
              "tk_entry_state follows the order of entry.S's stmfd {r0-r11}");

// The first-level translation table the kernel summarises: 4096 words.
constexpr uint32_t TTB_SIZE = 0x4000;
constexpr uint32_t TTB_ENTRIES = TTB_SIZE / 4;
constexpr uint32_t SECTION_SHIFT = 20;
constexpr uint32_t SECTION_TYPE_MASK = 0x3;
constexpr uint32_t SECTION_TYPE = 0x2;
constexpr uint32_t SECTION_BASE_MASK = 0xfff00000u;

// Tag list: the first tag is ATAG_CORE; the list ends with ATAG_NONE.
constexpr uint32_t ATAG_NONE = 0;
constexpr uint32_t ATAG_CORE = 0x54410001;
constexpr uint32_t ATAG_MEM = 0x54410002;
constexpr uint32_t ATAG_CMDLINE = 0x54410009;
constexpr uint32_t ATAG_MAX_REPORTED = 64;
constexpr uint32_t ATAG_MAX_LIST_BYTES = 0x4000;

// Memory the report reads, as pointers: the target makes them from the
// recorded addresses, the host tests from buffers.
struct report_memory {
  const uint8_t* image;      // the image, header first
  size_t image_available;    // bytes of it that may be read (at least the header's size word)
  const uint8_t* ttb;        // TTB_SIZE bytes, or null when there is no room below the image
  uint32_t ttb_address;
  const uint8_t* boot_data;  // what r2 points at, or null
  size_t boot_data_available;
  // Physical memory that the handover report may read (inside the tree's RAM
  // banks): the whole address space on the target.
  const physical_window* physical;
  size_t physical_count;
};

// Emits every line from "TK begin" to "TK end status=..." and returns the
// exit code: TK_EXIT_PASS when the CRC matched, TK_EXIT_CRC_MISMATCH otherwise.
uint32_t report_all(const tk_entry_state& state, const report_memory& memory);

// Name of a CPSR mode field ("svc", "hyp", ...; "0x%02x"-style unknown otherwise).
const char* mode_name(uint32_t mode);

#endif
