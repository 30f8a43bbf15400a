// Reports a flattened device tree: its header, the root's cell counts, every
// property of /chosen and the memory nodes. A small walker of its own that
// checks every offset and length against the header before it reads.
#ifndef TESTS_KERNEL_FDT_REPORT_H
#define TESTS_KERNEL_FDT_REPORT_H

#include <stddef.h>
#include <stdint.h>

#include "tests/kernel/uefi_report.h"

constexpr uint32_t FDT_HEADER_SIZE = 40;     // version 17 header
constexpr uint32_t FDT_MAX_DEPTH = 64;       // deeper trees are reported as faulty
constexpr uint32_t FDT_MAX_REPORTED_RSV = 16;
constexpr uint32_t FDT_TOKEN_BEGIN_NODE = 1;
constexpr uint32_t FDT_TOKEN_END_NODE = 2;
constexpr uint32_t FDT_TOKEN_PROP = 3;
constexpr uint32_t FDT_TOKEN_NOP = 4;
constexpr uint32_t FDT_TOKEN_END = 9;

// Byte offsets of the header fields.
constexpr uint32_t FDT_OFF_MAGIC = 0;
constexpr uint32_t FDT_OFF_TOTALSIZE = 4;
constexpr uint32_t FDT_OFF_DT_STRUCT = 8;
constexpr uint32_t FDT_OFF_DT_STRINGS = 12;
constexpr uint32_t FDT_OFF_MEM_RSVMAP = 16;
constexpr uint32_t FDT_OFF_VERSION = 20;
constexpr uint32_t FDT_OFF_LAST_COMP_VERSION = 24;
constexpr uint32_t FDT_OFF_BOOT_CPUID_PHYS = 28;
constexpr uint32_t FDT_OFF_SIZE_DT_STRINGS = 32;
constexpr uint32_t FDT_OFF_SIZE_DT_STRUCT = 36;

// Reports the tree at `tree`, of which `available` bytes may be read (the
// header's totalsize must fit in them). Emits "dtb_*", "root.*", "chosen.*"
// and "memory.*" lines, then "dtb_ok=1", or "dtb_error=<what>",
// "dtb_error_offset=<offset>" and "dtb_ok=0" at the first fault.
// Returns true when the tree was walked to its end without a fault. When
// facts is not null it receives the /chosen values of a UEFI handover and the
// RAM banks of the memory nodes (as far as the walk got).
bool report_fdt(const uint8_t* tree, size_t available, tree_facts* facts = nullptr);

#endif
