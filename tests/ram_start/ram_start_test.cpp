// The RAM-start check on trees that dtc compiles at test time, a tag list and
// no boot data at all.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "entry/ram_start.h"
#include "tests/fdt/blob_builder.h"
#include "tests/fdt/dtc.h"

namespace {

// Selects what verify_ram_start is handed: a null pointer, the words of a tag list, or a compiled
// tree.
enum class boot_data { none, tag_list, tree };

// One row of the table. dts is null in the rows without a tree, so it may be read only when kind
// is tree; building a std::string from a null pointer is undefined.
struct ram_start_case {
    const char* name;
    boot_data kind;
    const char* dts;  // the tree's nodes, inside "/ { ... };"
    uint32_t guess;
    uint32_t expected;
    // Edits the compiled bytes before the call, for a tree whose header must differ from what dtc
    // writes. It defaults to null, so rows that need no edit leave it out.
    void (*patch)(std::vector<uint8_t>&) = nullptr;
};

// Root cell counts 1 and 1, one bank 0x80000000 + 256 MiB.
#define ONE_BANK                          \
    "#address-cells = <1>; #size-cells = <1>;" \
    "memory@80000000 { device_type = \"memory\"; reg = <0x80000000 0x10000000>; };"

// Lowers both version fields in the header of a compiled tree, so that libfdt's header check
// refuses it while its nodes and properties stay as they were. The fields are stored big-endian,
// as in all device-tree data, hence put_be32.
void make_version_1(std::vector<uint8_t>& blob)
{
    fdt_test::put_be32(blob, fdt_test::hdr_version, 1);
    fdt_test::put_be32(blob, fdt_test::hdr_last_comp_version, 1);
}

// A guess inside a bank stands. Otherwise the lowest usable base is the answer, rounded up to 2
// MiB: 0x80100000 becomes 0x80200000. With no usable entry the guess stands too. A bank's end is
// outside it: 0x80000000 + 0x10000000 = 0x90000000, so that guess falls back to the base. An
// expected value of 0 is a real base, not a sign of failure. With one cell each for address and
// size an entry takes 8 bytes, so a 10-byte reg has one entry and two bytes that are ignored,
// while a 7-byte reg has none.
const ram_start_case ram_start_cases[] = {
    {"no boot data", boot_data::none, nullptr, 0x80000000, 0x80000000},
    {"tag list", boot_data::tag_list, nullptr, 0x10000000, 0x10000000},
    {"guess at the bank's base", boot_data::tree, ONE_BANK, 0x80000000, 0x80000000},
    {"guess inside the bank", boot_data::tree, ONE_BANK, 0x88000000, 0x88000000},
    {"guess below the bank", boot_data::tree, ONE_BANK, 0x78000000, 0x80000000},
    {"guess at the bank's end, which is outside", boot_data::tree, ONE_BANK, 0x90000000, 0x80000000},
    {"#address-cells of 3", boot_data::tree,
     "#address-cells = <3>; #size-cells = <1>;"
     "memory { device_type = \"memory\"; reg = <0 0 0x80000000 0x10000000>; };",
     0x10000000, 0x10000000},
    {"#size-cells of 3", boot_data::tree,
     "#address-cells = <1>; #size-cells = <3>;"
     "memory { device_type = \"memory\"; reg = <0x80000000 0 0 0x10000000>; };",
     0x10000000, 0x10000000},
    {"no memory node", boot_data::tree,
     "#address-cells = <1>; #size-cells = <1>;"
     "cpus { cpu@0 { device_type = \"cpu\"; reg = <0x80000000 0x10000000>; }; };",
     0x10000000, 0x10000000},
    {"device_type must be exactly memory", boot_data::tree,
     "#address-cells = <1>; #size-cells = <1>;"
     "a { device_type = \"Memory\"; reg = <0x80000000 0x1000>; };"
     "b { device_type = \"memoryx\"; reg = <0x80000000 0x1000>; };"
     "c { device_type = \"memory\", \"x\"; reg = <0x90000000 0x1000>; };",
     0x10000000, 0x90000000},
    {"lowest base rounded up to 2 MiB", boot_data::tree,
     "#address-cells = <1>; #size-cells = <1>;"
     "memory { device_type = \"memory\"; reg = <0x80100000 0x1000000>; };",
     0x10000000, 0x80200000},
    {"lowest of two memory nodes", boot_data::tree,
     "#address-cells = <1>; #size-cells = <1>;"
     "memory@60000000 { device_type = \"memory\"; reg = <0x60000000 0x1000000>; };"
     "memory@40000000 { device_type = \"memory\"; reg = <0x40000000 0x1000000>; };",
     0x10000000, 0x40000000},
    {"guess in the second entry of one node", boot_data::tree,
     "#address-cells = <1>; #size-cells = <1>;"
     "memory { device_type = \"memory\"; reg = <0x60000000 0x1000 0x40000000 0x1000>; };",
     0x40000800, 0x40000800},
    {"base 0", boot_data::tree,
     "#address-cells = <1>; #size-cells = <1>;"
     "memory { device_type = \"memory\"; reg = <0 0x1000>; };",
     0x80000000, 0},
    {"64-bit address with a high cell counts for nothing", boot_data::tree,
     "#address-cells = <2>; #size-cells = <1>;"
     "memory { device_type = \"memory\"; reg = <1 0x0 0x10000000  0 0x80000000 0x1000000>; };",
     0x08000000, 0x80000000},
    {"64-bit address below 4 GiB", boot_data::tree,
     "#address-cells = <2>; #size-cells = <2>;"
     "memory { device_type = \"memory\"; reg = <0 0x40000000 0 0x20000000>; };",
     0x48000000, 0x48000000},
    {"zero-size entry counts for nothing", boot_data::tree,
     "#address-cells = <1>; #size-cells = <1>;"
     "memory { device_type = \"memory\"; reg = <0x20000000 0  0x80000000 0x1000>; };",
     0x20000000, 0x80000000},
    {"usable-memory is used instead of reg", boot_data::tree,
     "#address-cells = <1>; #size-cells = <1>;"
     "memory { device_type = \"memory\"; reg = <0x40000000 0x10000000>;"
     "  morvo,usable-memory = <0x50000000 0x1000000>; };",
     0x40000000, 0x50000000},
    {"usable-memory shorter than one entry hides reg", boot_data::tree,
     "#address-cells = <1>; #size-cells = <1>;"
     "a { device_type = \"memory\"; reg = <0x40000000 0x10000000>; morvo,usable-memory = <0x50000000>; };"
     "b { device_type = \"memory\"; reg = <0x60000000 0x1000>; };",
     0x08000000, 0x60000000},
    {"size of 4 GiB covers everything from the base up", boot_data::tree,
     "#address-cells = <1>; #size-cells = <2>;"
     "memory { device_type = \"memory\"; reg = <0x80000000 1 0>; };",
     0xF8000000, 0xF8000000},
    {"size of 4 GiB, guess below the base", boot_data::tree,
     "#address-cells = <1>; #size-cells = <2>;"
     "memory { device_type = \"memory\"; reg = <0x80000000 1 0>; };",
     0x78000000, 0x80000000},
    {"10-byte reg holds one entry", boot_data::tree,
     "#address-cells = <1>; #size-cells = <1>;"
     "memory { device_type = \"memory\"; reg = [80 00 00 00 10 00 00 00 ab cd]; };",
     0x88000000, 0x88000000},
    {"10-byte reg, guess outside", boot_data::tree,
     "#address-cells = <1>; #size-cells = <1>;"
     "memory { device_type = \"memory\"; reg = [80 00 00 00 10 00 00 00 ab cd]; };",
     0x08000000, 0x80000000},
    {"reg shorter than one entry", boot_data::tree,
     "#address-cells = <1>; #size-cells = <1>;"
     "memory { device_type = \"memory\"; reg = [80 00 00 00 10 00 00]; };",
     0x08000000, 0x08000000},
    {"cell counts default to 1", boot_data::tree,
     "memory { device_type = \"memory\"; reg = <0x80000000 0x1000>; };", 0x08000000, 0x80000000},
    {"cell count shorter than 4 bytes reads as 1", boot_data::tree,
     "#address-cells = [00 02]; #size-cells = <1>;"
     "memory { device_type = \"memory\"; reg = <0x80000000 0x1000>; };",
     0x08000000, 0x80000000},
    {"only the first cell of a cell count", boot_data::tree,
     "#address-cells = <1 7>; #size-cells = <1 7>;"
     "memory { device_type = \"memory\"; reg = <0x80000000 0x1000>; };",
     0x08000000, 0x80000000},
    {"memory nodes at any depth, with the root's cell counts", boot_data::tree,
     "#address-cells = <1>; #size-cells = <1>;"
     "soc { #address-cells = <2>; #size-cells = <2>;"
     "  memory { device_type = \"memory\"; reg = <0x80000000 0x1000>; }; };",
     0x08000000, 0x80000000},
    {"tree the library refuses", boot_data::tree, ONE_BANK, 0x08000000, 0x08000000, make_version_1},

    // Counts of 0 describe no entry to read: an entry would be zero cells
    // long (a walk that never ends), or its address or size would come from
    // the cells beside it. The guess stands.
    {"#address-cells of 0", boot_data::tree,
     "#address-cells = <0>; #size-cells = <1>;"
     "memory { device_type = \"memory\"; reg = <0x10000000 0x80000000 0x1000>; };",
     0x08000000, 0x08000000},
    {"#size-cells of 0", boot_data::tree,
     "#address-cells = <1>; #size-cells = <0>;"
     "memory { device_type = \"memory\"; reg = <0x80000000 0x1000>; };",
     0x08000000, 0x08000000},
    {"both cell counts 0", boot_data::tree,
     "#address-cells = <0>; #size-cells = <0>;"
     "memory { device_type = \"memory\"; reg = <0x80000000 0x1000>; };",
     0x08000000, 0x08000000},
    // Rounding a base above 0xFFE00000 up to 2 MiB would wrap to 0.
    {"lowest base above the last 2 MiB boundary", boot_data::tree,
     "#address-cells = <1>; #size-cells = <1>;"
     "memory { device_type = \"memory\"; reg = <0xFFF00000 0x1000>; };",
     0x08000000, 0x08000000},
    {"lowest base on the last 2 MiB boundary", boot_data::tree,
     "#address-cells = <1>; #size-cells = <1>;"
     "memory { device_type = \"memory\"; reg = <0xFFE00000 0x1000>; };",
     0x08000000, 0xFFE00000},
    // A device_type without its NUL is not "memory" (and is not read past).
    {"device_type memory without its NUL", boot_data::tree,
     "#address-cells = <1>; #size-cells = <1>;"
     "memory { device_type = [6d 65 6d 6f 72 79]; reg = <0x80000000 0x1000>; };",
     0x08000000, 0x08000000},
};

// An ATAG list: ATAG_CORE, ATAG_MEM, ATAG_NONE, in the processor's order.
std::vector<uint8_t> tag_list()
{
    // A tag starts with its length in words, header included: 5 for the first (two header words
    // and three values), 4 for the memory tag, whose values are a size and then a start, both
    // 0x10000000 here. The closing tag has length 0. The first word, 5, is not the device-tree
    // magic number, so this cannot pass as a tree.
    const uint32_t words[] = {5, 0x54410001, 0, 4096, 0, 4, 0x54410002, 0x10000000, 0x10000000, 0, 0};
    std::vector<uint8_t> bytes(sizeof words);
    // Copying the words as they lie in memory keeps the host's byte order, unlike a tree, whose
    // cells are big-endian on any machine.
    std::memcpy(bytes.data(), words, sizeof words);
    return bytes;
}

// Test listings show the case's name, not its bytes.
void PrintTo(const ram_start_case& c, std::ostream* os)
{
    *os << c.name;
}

// The fixture has no members; it exists to give the test GetParam and a suite name to instantiate.
class ram_start : public ::testing::TestWithParam<ram_start_case> {};

// Builds the boot data for one row, applies the patch if there is one, and compares the address
// that comes back. Trees are compiled as the test runs, so a row can state its nodes in source
// form.
TEST_P(ram_start, result)
{
    const ram_start_case& c = GetParam();
    // Stays empty for a row without boot data.
    std::vector<uint8_t> bytes;
    if (c.kind == boot_data::tag_list)
        bytes = tag_list();
    else if (c.kind == boot_data::tree)
        bytes = fdt_test::compile_dts(std::string("/dts-v1/;\n/ {\n") + c.dts + "\n};\n");
    // The patch comes after compiling because it changes header bytes, and before the copy below,
    // which is what verify_ram_start reads.
    if (c.patch)
        c.patch(bytes);
    // The pointer passed on comes from this object, so it has to stay in scope until the call is
    // done.
    fdt_test::exact_copy copy(bytes);
    // Without boot data the argument has to be a true null pointer, not the address of an empty
    // copy.
    const void* tree = c.kind == boot_data::none ? nullptr : copy.get();
    // std::hex affects only the guess in the added message; GoogleTest prints the two compared
    // values in its own format.
    EXPECT_EQ(verify_ram_start(c.guess, tree), c.expected) << std::hex << "guess 0x" << c.guess;
}

// Makes one test per row, so a failure names the row it belongs to and a single row can be run
// with a filter.
INSTANTIATE_TEST_SUITE_P(cases, ram_start, ::testing::ValuesIn(ram_start_cases),
                         [](const ::testing::TestParamInfo<ram_start_case>& info) {
                             // GoogleTest accepts only letters, digits and underscores in these
                             // names and wants them unique. "#address-cells of 3" becomes
                             // "_address_cells_of_3", so two rows whose names differ only in
                             // punctuation would clash.
                             std::string name;
                             // The cast to unsigned char matters because isalnum is undefined for
                             // negative values, which a plain char can hold.
                             for (const char* p = info.param.name; *p; ++p)
                                 name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                             return name;
                         });

// Checks the cell count by itself, apart from the memory nodes that the table above needs to see
// its effect.
TEST(root_cell_count, first_cell_or_one)
{
    // A stored 0 comes back as 0 and is not replaced by the default, which is how the table's rows
    // with counts of 0 differ from those with no count. Three bytes are less than a cell and read
    // as 1, as do a property without a value and a missing one. Of <3 4> only the 3 counts.
    struct {
        const char* property;
        uint32_t expected;
    } const rows[] = {
        {"#address-cells = <2>;", 2}, {"#address-cells = <0>;", 0},      {"#address-cells = <3 4>;", 3},
        {"#address-cells = [00 00 02];", 1}, {"#address-cells;", 1}, {"", 1},
    };
    for (const auto& row : rows) {
        // Adds the property text to a failure message, since the rows share one EXPECT_EQ.
        SCOPED_TRACE(row.property);
        std::vector<uint8_t> bytes = fdt_test::compile_dts(std::string("/dts-v1/;\n/ { ") + row.property + " };\n");
        fdt_test::exact_copy copy(bytes);
        EXPECT_EQ(root_cell_count(copy.get(), "#address-cells"), row.expected);
    }
    // No root to be found: the tree fails the library's header checks.
    std::vector<uint8_t> bytes = fdt_test::compile_dts("/dts-v1/;\n/ { #address-cells = <2>; };\n");
    // The tree states a count of 2, so a result of 1 shows that the property was not used once the
    // header was refused.
    make_version_1(bytes);
    fdt_test::exact_copy copy(bytes);
    EXPECT_EQ(root_cell_count(copy.get(), "#address-cells"), 1u);
}

}
