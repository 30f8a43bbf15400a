// What a UEFI boot stub handed over, as the kernel finds it: the /chosen
// properties that name the firmware's system table, the final memory map and
// the initrd, and behind them the configuration tables, the runtime
// descriptors and the initrd's bytes. Everything is read, nothing written.
//
// Physical memory is read only where two things agree: a window that the
// caller says it may read (the whole address space on the target, buffers in
// the host tests) and a RAM bank of the device tree's memory nodes, so a
// wrong pointer is reported instead of faulting on a hole in the bus.
#ifndef TESTS_KERNEL_UEFI_REPORT_H
#define TESTS_KERNEL_UEFI_REPORT_H

#include <stddef.h>
#include <stdint.h>

constexpr uint32_t TREE_MAX_RAM_BANKS = 8;

// A range of physical addresses the caller can read, and where it lies for
// the code (host_base is the address of physical address `address`).
struct physical_window {
  uint32_t address;
  uint32_t last;  // inclusive, so one window can cover the whole 4 GiB
  uintptr_t host_base;
};

// A 64-bit property of /chosen (two cells), or 32-bit (one cell).
struct chosen_value {
  bool present;
  uint32_t high;
  uint32_t low;
};

// What the device-tree walk collected for the handover report.
struct tree_facts {
  chosen_value system_table;  // "morvo,uefi-system-table"
  chosen_value mmap_start;    // "morvo,uefi-mmap-start"
  chosen_value mmap_size;     // "morvo,uefi-mmap-size"
  chosen_value mmap_desc_size;
  chosen_value mmap_desc_ver;
  chosen_value initrd_start;  // "morvo,initrd-start"
  chosen_value initrd_end;    // "morvo,initrd-end"
  uint32_t ram_count;         // RAM banks below 4 GiB from the memory nodes' "reg"
  uint32_t ram_start[TREE_MAX_RAM_BANKS];
  uint32_t ram_last[TREE_MAX_RAM_BANKS];  // inclusive
};

// Records that a stub publishes, at the byte offsets the kernel reads.
constexpr uint32_t FB_RECORD_SIZE = 64;
constexpr uint32_t FB_OFF_TYPE = 0x0f;
constexpr uint32_t FB_OFF_WIDTH = 0x12;
constexpr uint32_t FB_OFF_HEIGHT = 0x14;
constexpr uint32_t FB_OFF_DEPTH = 0x16;
constexpr uint32_t FB_OFF_BASE_LOW = 0x18;
constexpr uint32_t FB_OFF_SIZE = 0x1c;
constexpr uint32_t FB_OFF_STRIDE = 0x24;
constexpr uint32_t FB_OFF_COLOURS = 0x26;  // red, green, blue, reserved: size then lowest bit
constexpr uint32_t FB_OFF_FLAGS = 0x36;
constexpr uint32_t FB_OFF_BASE_HIGH = 0x3a;
constexpr uint32_t SEED_MAX_BYTES = 32 + 512;
constexpr uint32_t EVENT_LOG_HEADER_SIZE = 9;  // log_size, final_events_size, log_format
constexpr uint32_t EVENT_LOG_MAX_BYTES = 0x1000000;
// A TCG 2 log's first event is its header event, whose data starts with this
// 16-byte signature (NUL included) at this offset from the event's start.
constexpr char TCG2_HEADER_SIGNATURE[16] = {'S', 'p', 'e', 'c', ' ', 'I', 'D', ' ',
                                            'E', 'v', 'e', 'n', 't', '0', '3', '\0'};
constexpr uint32_t TCG2_HEADER_SIGNATURE_OFFSET = 32;
constexpr uint32_t CPU_STATE_RECORD_SIZE = 16;
constexpr uint32_t MEMRESERVE_RECORD_SIZE = 16;

// The firmware's records in the 32-bit binding.
constexpr uint32_t EFI_SYSTEM_TABLE_SIZE = 72;
constexpr uint32_t EFI_ST_OFF_NUMBER_OF_TABLES = 64;
constexpr uint32_t EFI_ST_OFF_CONFIGURATION_TABLE = 68;
constexpr uint32_t EFI_CONFIG_ENTRY_SIZE = 20;  // GUID, then the table's address
constexpr uint32_t EFI_MAX_REPORTED_TABLES = 64;
constexpr uint32_t EFI_DESC_MIN_SIZE = 40;
constexpr uint32_t EFI_DESC_MAX_SIZE = 0x1000;
constexpr uint32_t EFI_MMAP_MAX_BYTES = 0x100000;
constexpr uint32_t EFI_MAX_REPORTED_RUNTIME = 32;
constexpr uint32_t EFI_MEMORY_RUNTIME_HIGH = 0x80000000u;  // bit 63 of Attribute, in its high word
// The packed virtual layout of runtime regions: from this base, each region
// keeps its offset within 64 KiB; 2 MiB-aligned regions of at least 2 MiB
// keep 2 MiB alignment.
constexpr uint32_t RUNTIME_VIRTUAL_BASE = 0x20000000;
constexpr uint32_t INITRD_MAX_BYTES = 0x40000000;

// Emits the "efi.*" lines (system table, configuration tables, memory map)
// when /chosen names a system table, and the "initrd.*" lines when it holds
// an initrd range.
void report_uefi_handover(const tree_facts& facts, const physical_window* windows, size_t window_count);

#endif
