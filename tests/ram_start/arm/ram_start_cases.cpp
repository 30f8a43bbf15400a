// The RAM-start check on a real ARM core, built as in the image: trees that
// dtc compiled, a tag list, no boot data, and a tree off its 8-byte
// alignment. Exit status 0 and the line "ram_start: all passed" when every
// check holds.
#include <stdint.h>

#include "entry/ram_start.h"
#include "lib/boot_string.h"
#include "lib/fdt/libfdt.h"
#include "tests/runtime/arm/test_io.h"

extern "C" const uint8_t one_bank[], two_nodes[], wide[], usable[], zero_cells[], top[];

namespace {

void check(TestLog& log, uint32_t index, const void* tree, uint32_t guess, uint32_t expected)
{
    uint32_t result = verify_ram_start(guess, tree);
    test_check(log, result == expected, "ram_start", index);
    if (result != expected) {
        test_print("  got ");
        test_print_hex(result);
        test_print("\n");
    }
}

// ATAG_CORE, ATAG_MEM, ATAG_NONE.
constexpr uint32_t tag_list[] = {5, 0x54410001, 0, 4096, 0, 4, 0x54410002, 0x10000000, 0x10000000, 0, 0};

// Room for a copy of one_bank four bytes off an 8-byte boundary.
alignas(8) uint8_t misaligned_copy[256 + 4];

}

extern "C" int test_main()
{
    TestLog log = {0};
    check(log, 1, one_bank, 0x80000000, 0x80000000);
    check(log, 2, one_bank, 0x88000000, 0x88000000);
    check(log, 3, one_bank, 0x78000000, 0x80000000);
    check(log, 4, one_bank, 0x90000000, 0x80000000);
    check(log, 5, two_nodes, 0x10000000, 0x40200000);
    check(log, 6, wide, 0xF8000000, 0xF8000000);
    check(log, 7, wide, 0x08000000, 0x80000000);
    check(log, 8, usable, 0x40000000, 0x50000000);
    check(log, 9, usable, 0x50800000, 0x50800000);
    check(log, 10, zero_cells, 0x08000000, 0x08000000);
    check(log, 11, top, 0x08000000, 0x08000000);
    check(log, 12, tag_list, 0x10000000, 0x10000000);
    check(log, 13, nullptr, 0x80000000, 0x80000000);

    // The library refuses a tree off its alignment: the guess stands.
    uint32_t size = fdt_totalsize(one_bank);
    if (size <= sizeof misaligned_copy - 4) {
        memcpy(misaligned_copy + 4, one_bank, size);
        check(log, 14, misaligned_copy + 4, 0x08000000, 0x08000000);
    } else {
        test_check(log, false, "ram_start", 14);
    }

    if (log.failures)
        return 1;
    test_print("ram_start: all passed\n");
    return 0;
}
