// The kernel's device tree: built from a given tree or from nothing, read
// back with the host's own device-tree tools; the failure paths with their
// messages and frees; the firmware's tree from its configuration table.
#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <vector>

#include "lib/fdt/libfdt.h"
#include "tests/fake_firmware/firmware_test.h"
#include "tests/fdt/dtc.h"
#include "tests/uefi_stub/stub_test_support.h"
#include "uefi_stub/fdt_update.h"
#include "uefi_stub/globals.h"
#include "uefi_stub/memory.h"

namespace {

using fake_uefi::FirmwareTest;
using fake_uefi::Service;
using stub_test::be32;
using stub_test::be64;
using stub_test::console_of;
using stub_test::host_fdt_property;
using stub_test::host_fdt_property_names;
using namespace uefi_stub;

typedef std::vector<uint8_t> bytes;

const bytes ALL_ONES_8(8, 0xFF);
const bytes ALL_ONES_4(4, 0xFF);

const char* const GIVEN_WITH_CHOSEN = R"(/dts-v1/;
/ {
  #address-cells = <1>;
  #size-cells = <1>;
  model = "given";
  chosen {
    bootargs = "old args";
    morvo,initrd-start = /bits/ 64 <0x1000>;
    morvo,initrd-end = /bits/ 64 <0x2000>;
    stdout-path = "/uart";
  };
  uart { };
};
)";

const char* const GIVEN_WITHOUT_CHOSEN = R"(/dts-v1/;
/memreserve/ 0x10000000 0x1000;
/memreserve/ 0x20000000 0x2000;
/memreserve/ 0x30000000 0x3000;
/ {
  model = "no chosen";
  memory@40000000 { device_type = "memory"; reg = <0x40000000 0x8000000>; };
};
)";

class KernelTree : public FirmwareTest {
 protected:
  // Builds the tree; on success checks the allocation and hands the tree
  // back (freed by the test's end).
  EFI_STATUS build(const void* given, uint32_t given_size, const char* command_line, uint64_t initrd_start,
                   uint64_t initrd_size) {
    tree = reinterpret_cast<void*>(0x1);  // must stay untouched on failure
    const EFI_STATUS status =
        build_kernel_fdt(given, given_size, command_line, initrd_start, initrd_size, &tree);
    if (status == EFI_SUCCESS) {
      EXPECT_EQ(fw.pages.count(pointer_to_address(tree)), 1u);
      EXPECT_EQ(fw.pages[pointer_to_address(tree)].pages, NEW_FDT_SIZE / EFI_PAGE_SIZE);
      EXPECT_EQ(fw.pages[pointer_to_address(tree)].type, EfiLoaderData);
      EXPECT_EQ(fw.allocate_pages_calls.back().type, AllocateMaxAddress);
      EXPECT_EQ(fw.allocate_pages_calls.back().memory, 0xFFFFFFFFull);
      // Packed: the tree ends where its strings end.
      EXPECT_EQ(fdt_totalsize(tree), fdt_off_dt_strings(tree) + fdt_size_dt_strings(tree));
    }
    return status;
  }
  void TearDown() override {
    if (tree != nullptr && tree != reinterpret_cast<void*>(0x1)) {
      free_pages_of(NEW_FDT_SIZE, pointer_to_address(tree));
    }
    FirmwareTest::TearDown();
  }
  bytes chosen(const char* property) {
    return host_fdt_property(tree, "/chosen", property).value_or(bytes{0xDE, 0xAD});
  }
  void expect_fixed_chosen_properties() {
    EXPECT_EQ(chosen(CHOSEN_SYSTEM_TABLE), be64(pointer_to_address(system_table)));
    EXPECT_EQ(chosen(CHOSEN_MMAP_START), ALL_ONES_8);
    EXPECT_EQ(chosen(CHOSEN_MMAP_SIZE), ALL_ONES_4);
    EXPECT_EQ(chosen(CHOSEN_MMAP_DESC_SIZE), ALL_ONES_4);
    EXPECT_EQ(chosen(CHOSEN_MMAP_DESC_VER), ALL_ONES_4);
  }
  void* tree = nullptr;
};

bytes text_with_nul(const char* text) { return bytes(text, text + strlen(text) + 1); }

// The properties of a new /chosen lie in the reverse order of writing (each
// new one becomes the node's first), so the read-back order shows the order
// in which the stub wrote them.
TEST_F(KernelTree, EmptyTreeCarriesCellsAndChosenInWriteOrder) {
  struct row {
    const char* command_line;
    uint64_t initrd_start, initrd_size;
    std::vector<std::string> names;
  };
  const std::vector<std::string> fixed = {CHOSEN_MMAP_DESC_VER, CHOSEN_MMAP_DESC_SIZE, CHOSEN_MMAP_SIZE,
                                          CHOSEN_MMAP_START, CHOSEN_SYSTEM_TABLE};
  auto with = [&](std::vector<std::string> tail) {
    std::vector<std::string> all = fixed;
    all.insert(all.end(), tail.begin(), tail.end());
    return all;
  };
  const row rows[] = {
      {"console=ttyAMA0 root=/dev/vda", 0x4000000, 0x800000,
       with({CHOSEN_INITRD_END, CHOSEN_INITRD_START, CHOSEN_BOOTARGS})},
      {"x", 0, 0, with({CHOSEN_BOOTARGS})},
      {"", 0x4000000, 1, with({CHOSEN_INITRD_END, CHOSEN_INITRD_START})},
      {nullptr, 0, 0, fixed},
      // The initrd's presence is its size, not its start.
      {nullptr, 0, 0x1000, with({CHOSEN_INITRD_END, CHOSEN_INITRD_START})},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.command_line == nullptr ? "(none)" : r.command_line);
    ASSERT_EQ(build(nullptr, 0, r.command_line, r.initrd_start, r.initrd_size), EFI_SUCCESS);
    EXPECT_EQ(host_fdt_property(tree, "/", "#address-cells"), be32(2));
    EXPECT_EQ(host_fdt_property(tree, "/", "#size-cells"), be32(2));
    EXPECT_EQ(stub_test::host_fdt_subnodes(tree, "/"), std::vector<std::string>{"chosen"});
    EXPECT_EQ(host_fdt_property_names(tree, "/chosen"), r.names);
    expect_fixed_chosen_properties();
    if (r.command_line != nullptr && *r.command_line != 0) {
      EXPECT_EQ(chosen(CHOSEN_BOOTARGS), text_with_nul(r.command_line));
    }
    free_pages_of(NEW_FDT_SIZE, pointer_to_address(tree));
    tree = nullptr;
  }
  EXPECT_EQ(fw.console_ascii(), "");
}

TEST_F(KernelTree, InitrdRangeIsBigEndian64) {
  ASSERT_EQ(build(nullptr, 0, nullptr, 0x4000000, 0x800000), EFI_SUCCESS);
  EXPECT_EQ(chosen(CHOSEN_INITRD_START), (bytes{0, 0, 0, 0, 0x04, 0, 0, 0}));
  EXPECT_EQ(chosen(CHOSEN_INITRD_END), (bytes{0, 0, 0, 0, 0x04, 0x80, 0, 0}));
}

TEST_F(KernelTree, GivenChosenReplacedOrKept) {
  const bytes given = fdt_test::compile_dts(GIVEN_WITH_CHOSEN);
  const bytes before = given;
  struct row {
    const char* command_line;
    uint64_t initrd_start, initrd_size;
    bytes bootargs, initrd_start_value, initrd_end_value;
  };
  const row rows[] = {
      {"new args", 0x4000000, 0x800000, text_with_nul("new args"), be64(0x4000000), be64(0x4800000)},
      {"", 0, 0, text_with_nul("old args"), be64(0x1000), be64(0x2000)},
      {nullptr, 0x5000, 0, text_with_nul("old args"), be64(0x1000), be64(0x2000)},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.command_line == nullptr ? "(none)" : r.command_line);
    ASSERT_EQ(build(given.data(), static_cast<uint32_t>(given.size()), r.command_line, r.initrd_start,
                    r.initrd_size),
              EFI_SUCCESS);
    EXPECT_EQ(chosen(CHOSEN_BOOTARGS), r.bootargs);
    EXPECT_EQ(chosen(CHOSEN_INITRD_START), r.initrd_start_value);
    EXPECT_EQ(chosen(CHOSEN_INITRD_END), r.initrd_end_value);
    EXPECT_EQ(chosen("stdout-path"), text_with_nul("/uart"));
    EXPECT_EQ(host_fdt_property(tree, "/", "#address-cells"), be32(1));
    EXPECT_EQ(host_fdt_property(tree, "/", "model"), text_with_nul("given"));
    expect_fixed_chosen_properties();
    free_pages_of(NEW_FDT_SIZE, pointer_to_address(tree));
    tree = nullptr;
  }
  EXPECT_EQ(given, before) << "the given tree was written";
}

TEST_F(KernelTree, ChosenAddedAndReservationsDeleted) {
  const bytes given = fdt_test::compile_dts(GIVEN_WITHOUT_CHOSEN);
  ASSERT_EQ(stub_test::host_fdt_reservations(given.data()), 3);
  // A size of 0 skips the truncation check.
  ASSERT_EQ(build(given.data(), 0, "a", 0, 0), EFI_SUCCESS);
  EXPECT_EQ(stub_test::host_fdt_reservations(tree), 0);
  EXPECT_EQ(stub_test::host_fdt_subnodes(tree, "/"), (std::vector<std::string>{"chosen", "memory@40000000"}));
  EXPECT_EQ(host_fdt_property(tree, "/memory@40000000", "reg"), (bytes{0x40, 0, 0, 0, 0x08, 0, 0, 0}));
  EXPECT_EQ(chosen(CHOSEN_BOOTARGS), text_with_nul("a"));
  expect_fixed_chosen_properties();
}

// A tree made with the project's library of about `size` bytes: one
// property fills it.
bytes tree_of_size(uint32_t size) {
  bytes blob(size + 0x1000);
  EXPECT_EQ(fdt_create_empty_tree(blob.data(), static_cast<int>(blob.size())), 0);
  const bytes filler(size - 0x80, 0x5A);
  EXPECT_EQ(fdt_setprop(blob.data(), 0, "filler", filler.data(), static_cast<int>(filler.size())), 0);
  EXPECT_EQ(fdt_pack(blob.data()), 0);
  return blob;
}

TEST_F(KernelTree, FailuresPrintTheirMessagesAndFreeTheTree) {
  const bytes good = fdt_test::compile_dts(GIVEN_WITH_CHOSEN);
  bytes bad_magic = good;
  bad_magic[0] ^= 0xFF;
  const bytes too_large = tree_of_size(NEW_FDT_SIZE + 0x100);     // fdt_open_into fails
  const bytes nearly_full = tree_of_size(NEW_FDT_SIZE - 0x40);     // /chosen or a property does not fit
  const std::string construct = "ERROR: Unable to construct new device tree.\n";
  struct row {
    const char* name;
    const bytes* given;
    uint32_t size;
    std::vector<std::string> messages;
  };
  const row rows[] = {
      {"truncated", &good, static_cast<uint32_t>(good.size() - 1),
       {"ERROR: Truncated device tree! foo!\n", construct}},
      {"bad header", &bad_magic, 0, {"ERROR: Device Tree header not valid!\n", construct}},
      {"cannot grow into 2 MiB", &too_large, 0, {construct}},
      {"no room for /chosen", &nearly_full, 0, {construct}},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    fw.console_calls.clear();
    const size_t frees = fw.free_pages_calls.size();
    EXPECT_EQ(build(r.given->data(), r.size, "args", 0x1000, 0x1000), EFI_LOAD_ERROR);
    EXPECT_EQ(tree, reinterpret_cast<void*>(0x1));
    EXPECT_EQ(fw.console_ascii(), console_of(r.messages));
    ASSERT_EQ(fw.free_pages_calls.size(), frees + 1);
    EXPECT_EQ(fw.free_pages_calls.back().second, NEW_FDT_SIZE / EFI_PAGE_SIZE);
    EXPECT_TRUE(fw.pages.empty());
  }
  tree = nullptr;
}

TEST_F(KernelTree, AllocationFailureFreesNothing) {
  fw.fail(Service::AllocatePages, 1, EFI_OUT_OF_RESOURCES);
  EXPECT_EQ(build(nullptr, 0, "args", 0, 0), EFI_OUT_OF_RESOURCES);
  EXPECT_EQ(fw.console_ascii(), console_of({"ERROR: Unable to allocate memory for new device tree.\n"}));
  EXPECT_TRUE(fw.free_pages_calls.empty());
  tree = nullptr;
}

using ConfigTableTree = FirmwareTest;

TEST_F(ConfigTableTree, FoundCheckedOrIgnored) {
  const bytes good = fdt_test::compile_dts(GIVEN_WITH_CHOSEN);
  bytes bad = good;
  bad[3] ^= 1;
  struct row {
    const char* name;
    const bytes* table;
    bool returned;
    std::string console;
  };
  const row rows[] = {
      {"no table", nullptr, false, ""},
      {"valid", &good, true, ""},
      {"bad magic", &bad, false,
       console_of({"ERROR: Invalid header detected on UEFI supplied FDT, ignoring ...\n"})},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    fw.config_tables.clear();
    fw.add_config_table(EFI_RNG_PROTOCOL_GUID, nullptr);  // another table first
    if (r.table != nullptr) {
      fw.add_config_table(EFI_DTB_TABLE_GUID, const_cast<uint8_t*>(r.table->data()));
    }
    fw.console_calls.clear();
    uint32_t size = 0xABCD;
    void* const found = get_fdt_from_config_table(&size);
    EXPECT_EQ(found, r.returned ? r.table->data() : nullptr);
    EXPECT_EQ(size, r.returned ? good.size() : 0xABCDu);
    EXPECT_EQ(fw.console_ascii(), r.console);
  }
  EXPECT_TRUE(fw.pool.empty() && fw.pages.empty());
}

}  // namespace
