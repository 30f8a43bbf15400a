// The exit from boot services: the runtime layout, the map properties
// written into the tree in place, the stale-key retry, SetVirtualAddressMap,
// and what every failure path frees. The fake fails a test for any boot
// service called after ExitBootServices and for SetVirtualAddressMap called
// before it.
#include <gtest/gtest.h>
#include <string.h>

#include <vector>

#include "lib/fdt/libfdt.h"
#include "tests/fake_firmware/fake_pci.h"
#include "tests/fake_firmware/firmware_test.h"
#include "tests/uefi_stub/stub_test_support.h"
#include "uefi_stub/exit_boot.h"
#include "uefi_stub/fdt_update.h"
#include "uefi_stub/globals.h"
#include "uefi_stub/pci_bus_master.h"

namespace {

using fake_uefi::FakeFirmware;
using fake_uefi::FirmwareTest;
using fake_uefi::MapEntry;
using fake_uefi::Service;
using stub_test::be32;
using stub_test::be64;
using stub_test::console_of;
using stub_test::host_fdt_property;
using namespace uefi_stub;

typedef std::vector<uint8_t> bytes;

constexpr uint32_t DESC = 48;  // EDK2's descriptor size, larger than the 40 of this binding

// The runtime regions of the layout example, in map order, with the
// virtual starts they must get from base 0x20000000; the fifth shows where
// the base stands after the fourth (0x20320000).
struct region {
  uint64_t start, pages, virtual_start;
};
const region EXAMPLE[] = {
    {0x3F000000, 512, 0x20000000}, {0x3F010000, 1, 0x20200000}, {0x3F012000, 1, 0x20212000},
    {0x3F400000, 256, 0x20220000}, {0x50000000, 1, 0x20320000},
};

EFI_MEMORY_DESCRIPTOR at(const void* map, UINTN index) {
  EFI_MEMORY_DESCRIPTOR d;
  memcpy(&d, static_cast<const uint8_t*>(map) + index * DESC, sizeof d);
  return d;
}

// A map of 48-byte descriptors: the example's runtime regions with plain
// memory between them; VirtualStart holds a pattern and bytes 40..47 a fill.
bytes example_map() {
  bytes map;
  auto add = [&](uint32_t type, uint64_t start, uint64_t pages, uint64_t attribute) {
    bytes d(DESC, 0xA5);
    EFI_MEMORY_DESCRIPTOR e = {type, start, 0x1234, pages, attribute};
    memcpy(d.data(), &e, sizeof e);
    map.insert(map.end(), d.begin(), d.end());
  };
  add(EfiConventionalMemory, 0x40000000, 0x100, EFI_MEMORY_WB);
  for (const region& r : EXAMPLE) {
    add(EfiRuntimeServicesData, r.start, r.pages, EFI_MEMORY_RUNTIME | EFI_MEMORY_WB);
    add(EfiBootServicesData, r.start + 0x10000000, 1, EFI_MEMORY_WB);
  }
  return map;
}

using RuntimeMap = FirmwareTest;

TEST_F(RuntimeMap, LayoutNovamapAndIdentity) {
  struct row {
    const char* name;
    uint8_t novamap, identity;
    uint32_t count;
    bool packed;  // virtual starts from the layout, else = physical
  };
  const row rows[] = {
      {"packed layout", 0, 0, 5, true},
      {"novamap", 1, 0, 0, false},
      {"identity", 0, 1, 5, false},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    novamap_flag = r.novamap;
    runtime_map_is_identity = r.identity;
    bytes map = example_map();
    bytes runtime(map.size(), 0);
    uint32_t count = 99;
    // Twice: every run starts again from the first entry and the same base.
    for (int run = 0; run < 2; ++run) {
      ASSERT_TRUE(build_runtime_map(reinterpret_cast<EFI_MEMORY_DESCRIPTOR*>(map.data()),
                                    static_cast<UINTN>(map.size()), DESC,
                                    reinterpret_cast<EFI_MEMORY_DESCRIPTOR*>(runtime.data()), &count,
                                    static_cast<uint32_t>(runtime.size())));
    }
    EXPECT_EQ(count, r.count);
    for (size_t i = 0; i < 5; ++i) {
      const EFI_MEMORY_DESCRIPTOR d = at(map.data(), 1 + 2 * i);
      EXPECT_EQ(d.VirtualStart, r.packed ? EXAMPLE[i].virtual_start : EXAMPLE[i].start) << i;
      EXPECT_EQ(at(map.data(), 2 + 2 * i).VirtualStart, 0x1234u) << "a region without the runtime bit";
      if (i < count) {
        EXPECT_EQ(memcmp(runtime.data() + i * DESC, map.data() + (1 + 2 * i) * DESC, DESC), 0)
            << "the whole descriptor is copied";
      }
    }
    EXPECT_EQ(at(map.data(), 0).VirtualStart, 0x1234u);
  }
}

// The runtime map never grows past its room; a map that would need more
// is refused.
TEST_F(RuntimeMap, RoomIsNeverExceeded) {
  bytes map = example_map();
  bytes runtime(4 * DESC + 8, 0x77);
  uint32_t count = 0;
  EXPECT_FALSE(build_runtime_map(reinterpret_cast<EFI_MEMORY_DESCRIPTOR*>(map.data()),
                                 static_cast<UINTN>(map.size()), DESC,
                                 reinterpret_cast<EFI_MEMORY_DESCRIPTOR*>(runtime.data()), &count,
                                 4 * DESC + 7));
  EXPECT_EQ(count, 4u);
  EXPECT_EQ(bytes(runtime.end() - 8, runtime.end()), bytes(8, 0x77));
}

class ExitBoot : public FirmwareTest {
 protected:
  void SetUp() override {
    FirmwareTest::SetUp();
    for (const region& r : EXAMPLE) {
      fw.map.push_back({EfiRuntimeServicesCode, r.start, r.pages, EFI_MEMORY_RUNTIME | EFI_MEMORY_WB});
    }
    fw.map.push_back({EfiRuntimeServicesData, 0x60000000, 4, EFI_MEMORY_RUNTIME});
  }
  EFI_STATUS run(const char* command_line = "console=ttyAMA0") {
    tree = reinterpret_cast<void*>(0x1);
    return update_fdt_and_exit_boot_services(image, &tree, 0x4000000, 0x800000, command_line, nullptr, 0);
  }
  // After a successful run the kernel's memory stays allocated; hand it
  // back so the fixture's leak check sees the rest.
  void release_after_exit() {
    fw.boot_services_exited = false;
    for (auto it = fw.pool.begin(); it != fw.pool.end();) {
      void* p = reinterpret_cast<void*>((it++)->first);
      free_pool(p);
    }
    free_pages_of(NEW_FDT_SIZE, pointer_to_address(tree));
  }
  bytes chosen(const char* property) { return host_fdt_property(tree, "/chosen", property).value_or(bytes{}); }
  const uint8_t* final_map() {
    const bytes start = chosen(CHOSEN_MMAP_START);
    uint64_t address = 0;
    for (uint8_t b : start) {
      address = address << 8 | b;
    }
    return static_cast<const uint8_t*>(address_to_pointer(static_cast<uint32_t>(address)));
  }
  size_t runtime_descriptors() const {
    size_t n = 0;
    for (const MapEntry& e : fw.current_map()) {
      n += (e.attribute & EFI_MEMORY_RUNTIME) != 0;
    }
    return n;
  }

  EFI_HANDLE image = reinterpret_cast<EFI_HANDLE>(0x1000);
  void* tree = nullptr;
};

TEST_F(ExitBoot, TreeCarriesTheFinalMapAndRuntimeServicesTheLayout) {
  ASSERT_EQ(run(), EFI_SUCCESS);
  EXPECT_TRUE(fw.boot_services_exited);
  ASSERT_NE(tree, reinterpret_cast<void*>(0x1));
  EXPECT_EQ(fw.console_ascii(), console_of({"Exiting boot services...\n"}));
  EXPECT_EQ(fdt_totalsize(tree), fdt_off_dt_strings(tree) + fdt_size_dt_strings(tree))
      << "the map properties were filled in place";

  // The map in the tree is a live pool block holding the firmware's map.
  const uint8_t* map = final_map();
  ASSERT_EQ(fw.pool.count(reinterpret_cast<uintptr_t>(map)), 1u);
  const std::vector<MapEntry> expected = fw.current_map();
  EXPECT_EQ(chosen(CHOSEN_MMAP_SIZE), be32(static_cast<uint32_t>(expected.size() * DESC)));
  EXPECT_EQ(chosen(CHOSEN_MMAP_DESC_SIZE), be32(DESC));
  EXPECT_EQ(chosen(CHOSEN_MMAP_DESC_VER), be32(1));
  EXPECT_EQ(chosen(CHOSEN_INITRD_END), be64(0x4800000));
  size_t runtime_index = 0;
  for (size_t i = 0; i < expected.size(); ++i) {
    const EFI_MEMORY_DESCRIPTOR d = at(map, i);
    EXPECT_EQ(d.PhysicalStart, expected[i].start);
    if (i >= 3 && runtime_index < 5) {
      EXPECT_EQ(d.VirtualStart, EXAMPLE[runtime_index++].virtual_start);
    }
  }
  EXPECT_EQ(at(map, expected.size() - 1).VirtualStart, 0x20330000u);

  ASSERT_EQ(fw.virtual_map_calls.size(), 1u);
  const auto& call = fw.virtual_map_calls[0];
  EXPECT_EQ(call.map_size, 6 * DESC);
  EXPECT_EQ(call.descriptor_size, DESC);
  EXPECT_EQ(call.descriptor_version, 1u);
  for (size_t i = 0; i < 6; ++i) {
    EXPECT_EQ(memcmp(call.map.data() + i * DESC, map + (3 + i) * DESC, DESC), 0) << i;
  }
  // Left allocated for the kernel: the runtime map, the final map, the tree.
  EXPECT_EQ(fw.pool.size(), 2u);
  EXPECT_EQ(fw.pages.size(), 1u);
  release_after_exit();
}

TEST_F(ExitBoot, NovamapIdentityAndRefusedVirtualMap) {
  struct row {
    const char* name;
    uint8_t novamap, identity;
    bool refuse;
    size_t virtual_map_calls;
    bool identity_starts;  // runtime regions: VirtualStart = PhysicalStart
    bool zero_starts;      // runtime regions: VirtualStart = 0
  };
  const row rows[] = {
      {"novamap", 1, 0, false, 0, true, false},
      {"identity", 0, 1, false, 1, true, false},
      {"SetVirtualAddressMap fails", 0, 0, true, 1, false, true},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    novamap_flag = r.novamap;
    runtime_map_is_identity = r.identity;
    fw.boot_services_exited = false;
    fw.virtual_map_calls.clear();
    if (r.refuse) {
      fw.fail(Service::SetVirtualAddressMap, 1, EFI_UNSUPPORTED);
    }
    const unsigned calls = fw.calls(Service::SetVirtualAddressMap);
    ASSERT_EQ(run(), EFI_SUCCESS);
    EXPECT_EQ(fw.calls(Service::SetVirtualAddressMap) - calls, r.virtual_map_calls);
    const uint8_t* map = final_map();
    const std::vector<MapEntry> expected = fw.current_map();
    for (size_t i = 0; i < expected.size(); ++i) {
      const EFI_MEMORY_DESCRIPTOR d = at(map, i);
      if ((d.Attribute & EFI_MEMORY_RUNTIME) == 0) {
        EXPECT_EQ(d.VirtualStart, 0u);  // as the firmware left it
      } else if (r.identity_starts) {
        EXPECT_EQ(d.VirtualStart, d.PhysicalStart);
      } else if (r.zero_starts) {
        EXPECT_EQ(d.VirtualStart, 0u);
      }
    }
    if (r.identity && !r.refuse) {
      EXPECT_EQ(fw.virtual_map_calls[0].map_size, 6 * DESC);
      EXPECT_EQ(memcmp(fw.virtual_map_calls[0].map.data(), map + 3 * DESC, DESC), 0);
    }
    release_after_exit();
  }
}

// Disconnecting a driver changes the map: the first ExitBootServices finds
// the key stale, the map is read again into the same buffer with all its
// room, the callback runs again on the new map, and bus mastering is not
// switched off a second time.
TEST_F(ExitBoot, StaleKeyRetriesOnceWithoutSecondBusMasterStep) {
  fake_uefi::FakePci pci(fw);
  pci.add({1, 0, PCI_CLASS_BRIDGE_PCI, 0x0007});
  disable_early_pci_dma_flag = 1;
  fw.after_disconnect_controller = [](FakeFirmware& f) {
    ++f.map_key;
    f.map.push_back({EfiRuntimeServicesData, 0x70000000, 1, EFI_MEMORY_RUNTIME});
  };
  ASSERT_EQ(run(), EFI_SUCCESS);
  EXPECT_EQ(fw.calls(Service::ExitBootServices), 2u);
  EXPECT_EQ(fw.disconnect_calls.size(), 1u);
  EXPECT_EQ(pci.writes.size(), 1u);
  const uint8_t* map = final_map();
  const auto& block = fw.pool[reinterpret_cast<uintptr_t>(map)];
  EXPECT_EQ(fw.get_memory_map_sizes.back(), block.size) << "map size := buffer size before the second read";
  // The second callback saw the grown map and rebuilt the runtime map from
  // its first entry: seven runtime regions, not six plus seven.
  EXPECT_EQ(chosen(CHOSEN_MMAP_SIZE), be32(static_cast<uint32_t>(fw.current_map().size() * DESC)));
  ASSERT_EQ(fw.virtual_map_calls.size(), 1u);
  EXPECT_EQ(fw.virtual_map_calls[0].map_size, 7 * DESC);
  EXPECT_EQ(at(map, fw.current_map().size() - 1).VirtualStart, 0x20340000u);
  release_after_exit();
}

// Every failure returns EFI_LOAD_ERROR (or the first read's status), stores
// nothing through the out tree, never leaves boot services half done, and
// frees the new tree and the first buffer; the final map's buffer stays
// only once an ExitBootServices attempt or the retry's read has failed.
TEST_F(ExitBoot, FailuresFreeTheirShare) {
  const std::string exit_failed = "ERROR: Exit boot services failed.\n";
  const std::string exiting = "Exiting boot services...\n";
  struct row {
    const char* name;
    std::function<void()> arrange;
    EFI_STATUS status;
    std::vector<std::string> messages;
    size_t pool_left;  // the final map's buffer
  };
  const row rows[] = {
      {"first map read", [this] { fw.fail(Service::AllocatePool, 1, EFI_OUT_OF_RESOURCES); },
       EFI_OUT_OF_RESOURCES, {"ERROR: Unable to retrieve UEFI memory map.\n"}, 0},
      {"tree allocation", [this] { fw.fail(Service::AllocatePages, 1, EFI_OUT_OF_RESOURCES); }, EFI_LOAD_ERROR,
       {exiting, "ERROR: Unable to allocate memory for new device tree.\n"}, 0},
      {"final map read", [this] { fw.fail(Service::AllocatePool, 2, EFI_OUT_OF_RESOURCES); }, EFI_LOAD_ERROR,
       {exiting, exit_failed}, 0},
      // More runtime regions than the first buffer holds: the callback
      // fails before ExitBootServices.
      {"runtime map would overflow",
       [this] {
         const unsigned first = fw.calls(Service::GetMemoryMap) + 1;
         fw.before_get_memory_map = [first](FakeFirmware& f) {
           if (f.calls(Service::GetMemoryMap) == first + 1) {  // the final map's read
             for (int i = 0; i < 40; ++i) {
               f.map.push_back({EfiRuntimeServicesData, 0x80000000u + i * 0x10000u, 1, EFI_MEMORY_RUNTIME});
             }
           }
         };
       },
       EFI_LOAD_ERROR, {exiting, exit_failed}, 0},
      {"ExitBootServices fails", [this] { fw.fail(Service::ExitBootServices, 1, EFI_DEVICE_ERROR); },
       EFI_LOAD_ERROR, {exiting, exit_failed}, 1},
      {"both attempts find the key stale", [this] { fw.fail(Service::ExitBootServices, 1, EFI_INVALID_PARAMETER, 2); },
       EFI_LOAD_ERROR, {exiting, exit_failed}, 1},
      {"retry read fails", [this] {
         fw.fail(Service::ExitBootServices, 1, EFI_INVALID_PARAMETER);
         fw.fail(Service::GetMemoryMap, 3, EFI_DEVICE_ERROR);
       },
       EFI_LOAD_ERROR, {exiting, exit_failed}, 1},
      // The map grew past its spare room before the retry.
      {"map grew past its room",
       [this] {
         fw.fail(Service::ExitBootServices, 1, EFI_INVALID_PARAMETER);
         const unsigned first = fw.calls(Service::GetMemoryMap) + 1;
         fw.before_get_memory_map = [first](FakeFirmware& f) {
           if (f.calls(Service::GetMemoryMap) == first + 2) {  // the retry's read
             for (int i = 0; i < 40; ++i) {
               f.map.push_back({EfiBootServicesData, 0x80000000u + i * 0x10000u, 1, 0});
             }
           }
         };
       },
       EFI_LOAD_ERROR, {exiting, exit_failed}, 1},
  };
  const std::vector<MapEntry> original = fw.map;
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    fw.map = original;
    fw.before_get_memory_map = nullptr;
    fw.console_calls.clear();
    r.arrange();
    EXPECT_EQ(run(), r.status);
    EXPECT_EQ(tree, reinterpret_cast<void*>(0x1));
    EXPECT_FALSE(fw.boot_services_exited);
    EXPECT_EQ(fw.console_ascii(), console_of(r.messages));
    EXPECT_TRUE(fw.pages.empty());
    EXPECT_EQ(fw.pool.size(), r.pool_left);
    EXPECT_TRUE(fw.virtual_map_calls.empty());
    while (!fw.pool.empty()) {
      free_pool(reinterpret_cast<void*>(fw.pool.begin()->first));
    }
  }
}

// The callback alone: it writes the four properties in place and fails
// without /chosen.
TEST_F(ExitBoot, CallbackNeedsChosen) {
  bytes blob(4096);
  ASSERT_EQ(fdt_create_empty_tree(blob.data(), static_cast<int>(blob.size())), 0);
  EFI_MEMORY_DESCRIPTOR* map = reinterpret_cast<EFI_MEMORY_DESCRIPTOR*>(0x1000);
  UINTN map_size = 0, desc_size = DESC, key = 0, buffer_size = 0;
  UINT32 version = 1;
  const memory_map_refs refs = {&map, &map_size, &desc_size, &version, &key, &buffer_size};
  uint32_t count = 0;
  runtime_map_context context = {nullptr, &count, blob.data(), 0};
  EXPECT_EQ(record_final_memory_map(&refs, &context), EFI_LOAD_ERROR);
  EXPECT_EQ(fw.calls(Service::GetMemoryMap) + fw.calls(Service::AllocatePool), 0u);
}

}  // namespace
