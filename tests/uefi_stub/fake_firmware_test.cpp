// The fake firmware catches what it is there to catch: frees of memory it
// never gave out, double frees and leaks; and its failure switch fires on
// the chosen call.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include "tests/fake_firmware/fake_firmware.h"
#include "uefi_stub/globals.h"

namespace {

using fake_uefi::FakeFirmware;
using fake_uefi::Service;

// Calls the fake firmware's services directly, mostly through its boot services table, and checks
// the statuses, the returned values and what the fake records. Each test builds its own
// FakeFirmware, so allocations, keys and handles start afresh. For misuse the fake raises a test
// failure, and EXPECT_NONFATAL_FAILURE passes when its statement raises exactly one, with the
// given text in it. Tests that end in a leak check must therefore first release everything they
// took.
TEST(FakeFirmware, InstallsItsSystemTable) {
  {
    // The inner scope ends the fake's life, so the check after it sees the global pointer once the
    // fake is gone.
    FakeFirmware fw;
    EXPECT_EQ(system_table, fw.table());
    EXPECT_EQ(system_table->Hdr.Signature, EFI_SYSTEM_TABLE_SIGNATURE);
  }
  EXPECT_EQ(system_table, nullptr);
}

TEST(FakeFirmware, BadFreesFailTheTest) {
  FakeFirmware fw;
  EFI_BOOT_SERVICES* bs = fw.boot_services();
  void* p = nullptr;
  ASSERT_EQ(bs->AllocatePool(EfiLoaderData, 16, &p), EFI_SUCCESS);
  ASSERT_EQ(bs->FreePool(p), EFI_SUCCESS);
  EXPECT_NONFATAL_FAILURE(bs->FreePool(p), "did not give out");
  int local = 0;
  EXPECT_NONFATAL_FAILURE(bs->FreePool(&local), "did not give out");

  // With AllocateMaxAddress the variable is input and output: it brings the highest acceptable
  // address and receives the start of the block.
  EFI_PHYSICAL_ADDRESS a = 0xFFFFFFFF;
  ASSERT_EQ(bs->AllocatePages(AllocateMaxAddress, EfiLoaderData, 2, &a), EFI_SUCCESS);
  EXPECT_NONFATAL_FAILURE(bs->FreePages(a, 1), "did not give out");  // wrong page count
  // The refused free must have left the block live, or this one with the right count would fail.
  ASSERT_EQ(bs->FreePages(a, 2), EFI_SUCCESS);
  EXPECT_NONFATAL_FAILURE(bs->FreePages(a, 2), "did not give out");
}

TEST(FakeFirmware, LeaksFailTheTest) {
  FakeFirmware fw;
  void* p = nullptr;
  ASSERT_EQ(fw.boot_services()->AllocatePool(EfiLoaderData, 16, &p), EFI_SUCCESS);
  EXPECT_NONFATAL_FAILURE(fw.check_no_leaks(), "pool block of 16 bytes");
  // The check reports a leak without releasing it. The pool block has to go before the page check
  // below, which must see a single leak.
  fw.boot_services()->FreePool(p);
  EFI_PHYSICAL_ADDRESS a = 0xFFFFFFFF;
  ASSERT_EQ(fw.boot_services()->AllocatePages(AllocateMaxAddress, EfiLoaderData, 1, &a), EFI_SUCCESS);
  EXPECT_NONFATAL_FAILURE(fw.check_no_leaks(), "1 pages at");
  fw.boot_services()->FreePages(a, 1);
  fw.check_no_leaks();
}

TEST(FakeFirmware, PagesComeFromConventionalMemoryTopDown) {
  FakeFirmware fw;
  EFI_BOOT_SERVICES* bs = fw.boot_services();
  const uint64_t arena_end = fw.arena_start() + static_cast<uint64_t>(FakeFirmware::ARENA_SIZE);
  EFI_PHYSICAL_ADDRESS a = 0xFFFFFFFF;
  ASSERT_EQ(bs->AllocatePages(AllocateMaxAddress, EfiLoaderData, 4, &a), EFI_SUCCESS);
  // Four pages end exactly at the arena's end, so they start 0x4000 bytes below it.
  EXPECT_EQ(a, arena_end - 4 * EFI_PAGE_SIZE);
  EFI_PHYSICAL_ADDRESS b = 0xFFFFFFFF;
  ASSERT_EQ(bs->AllocatePages(AllocateMaxAddress, EfiLoaderData, 1, &b), EFI_SUCCESS);
  EXPECT_EQ(b, a - EFI_PAGE_SIZE);
  // Below a limit, and never over a live range.
  EFI_PHYSICAL_ADDRESS c = fw.arena_start() + 0x5000 - 1;
  ASSERT_EQ(bs->AllocatePages(AllocateMaxAddress, EfiLoaderData, 2, &c), EFI_SUCCESS);
  EXPECT_EQ(c, fw.arena_start() + 0x3000);
  // The address is that of the live block c, so asking for exactly this page must fail.
  EFI_PHYSICAL_ADDRESS d = c;
  EXPECT_EQ(bs->AllocatePages(AllocateAddress, EfiLoaderData, 1, &d), EFI_NOT_FOUND);
  EFI_PHYSICAL_ADDRESS e = fw.arena_start() - 0x1000;  // reserved memory
  EXPECT_EQ(bs->AllocatePages(AllocateAddress, EfiLoaderData, 1, &e), EFI_NOT_FOUND);
  bs->FreePages(a, 4);
  bs->FreePages(b, 1);
  bs->FreePages(c, 2);
  fw.check_no_leaks();
}

TEST(FakeFirmware, FailureSwitch) {
  FakeFirmware fw;
  EFI_BOOT_SERVICES* bs = fw.boot_services();
  // Fails two calls in a row, starting with the second: calls 2 and 3 fail, 1, 4 and 5 succeed.
  fw.fail(Service::AllocatePool, 2, EFI_OUT_OF_RESOURCES, 2);
  void* p[5] = {};
  EFI_STATUS s[5];
  for (int i = 0; i < 5; ++i) {
    s[i] = bs->AllocatePool(EfiLoaderData, 8, &p[i]);
  }
  EXPECT_EQ(s[0], EFI_SUCCESS);
  EXPECT_EQ(s[1], EFI_OUT_OF_RESOURCES);
  EXPECT_EQ(s[2], EFI_OUT_OF_RESOURCES);
  EXPECT_EQ(s[3], EFI_SUCCESS);
  EXPECT_EQ(s[4], EFI_SUCCESS);
  // Failed calls are counted too.
  EXPECT_EQ(fw.calls(Service::AllocatePool), 5u);
  // Only the calls that succeeded have a block to free.
  bs->FreePool(p[0]);
  bs->FreePool(p[3]);
  bs->FreePool(p[4]);
}

TEST(FakeFirmware, MapKeyAndExitBootServices) {
  FakeFirmware fw;
  // Makes an allocation change the map key, so a key read earlier goes stale.
  fw.key_changes_on_allocation = true;
  EFI_BOOT_SERVICES* bs = fw.boot_services();
  const UINTN key = fw.map_key;
  void* p = nullptr;
  bs->AllocatePool(EfiLoaderData, 8, &p);
  EXPECT_NE(fw.map_key, key);
  // The old key is refused and boot services stay up, which lets the retry with the current key
  // succeed.
  EXPECT_EQ(bs->ExitBootServices(nullptr, key), EFI_INVALID_PARAMETER);
  EXPECT_EQ(bs->ExitBootServices(nullptr, fw.map_key), EFI_SUCCESS);
  EXPECT_TRUE(fw.boot_services_exited);
  // The block is still live here, so the failure comes from the time of the call and not from a
  // bad pointer.
  EXPECT_NONFATAL_FAILURE(bs->FreePool(p), "after ExitBootServices");
}

TEST(FakeFirmware, ProtocolRegistry) {
  FakeFirmware fw;
  EFI_BOOT_SERVICES* bs = fw.boot_services();
  EFI_HANDLE h1 = fw.new_handle();
  EFI_HANDLE h2 = fw.new_handle();
  // Stand for interfaces by their addresses alone; nothing is called through them.
  int gop1 = 0, gop2 = 0, rng = 0;
  fw.add_protocol(h1, EFI_GRAPHICS_OUTPUT_PROTOCOL_GUID, &gop1);
  fw.add_protocol(h2, EFI_GRAPHICS_OUTPUT_PROTOCOL_GUID, &gop2);
  fw.add_protocol(h2, EFI_RNG_PROTOCOL_GUID, &rng);
  EFI_GUID gop_guid = EFI_GRAPHICS_OUTPUT_PROTOCOL_GUID;
  EFI_GUID rng_guid = EFI_RNG_PROTOCOL_GUID;
  EFI_GUID tcg_guid = EFI_TCG2_PROTOCOL_GUID;

  void* iface = nullptr;
  EXPECT_EQ(bs->HandleProtocol(h2, &rng_guid, &iface), EFI_SUCCESS);
  EXPECT_EQ(iface, &rng);
  EXPECT_EQ(bs->HandleProtocol(h1, &rng_guid, &iface), EFI_UNSUPPORTED);
  // With two handles carrying the protocol, the one registered first is returned.
  EXPECT_EQ(bs->LocateProtocol(&gop_guid, nullptr, &iface), EFI_SUCCESS);
  EXPECT_EQ(iface, &gop1);
  EXPECT_EQ(bs->LocateProtocol(&tcg_guid, nullptr, &iface), EFI_NOT_FOUND);

  // The usual two steps: a call with size 0 yields the needed byte count, the second fills the
  // buffer in registration order.
  UINTN size = 0;
  EXPECT_EQ(bs->LocateHandle(ByProtocol, &gop_guid, nullptr, &size, nullptr), EFI_BUFFER_TOO_SMALL);
  EXPECT_EQ(size, 2 * sizeof(EFI_HANDLE));
  EFI_HANDLE handles[2];
  EXPECT_EQ(bs->LocateHandle(ByProtocol, &gop_guid, nullptr, &size, handles), EFI_SUCCESS);
  EXPECT_EQ(handles[0], h1);
  EXPECT_EQ(handles[1], h2);
  // With no matching handle the answer is not found, even though the size is 0, rather than a
  // buffer that is too small.
  size = 0;
  EXPECT_EQ(bs->LocateHandle(ByProtocol, &tcg_guid, nullptr, &size, nullptr), EFI_NOT_FOUND);
}

TEST(FakeFirmware, ConfigurationTables) {
  FakeFirmware fw;
  int a = 0, b = 0;
  EFI_GUID guid = EFI_DTB_TABLE_GUID;
  EXPECT_EQ(fw.boot_services()->InstallConfigurationTable(&guid, &a), EFI_SUCCESS);
  EXPECT_EQ(fw.table()->NumberOfTableEntries, 1u);
  // A second install under the same GUID replaces the pointer in place, so the new one is found in
  // entry 0.
  EXPECT_EQ(fw.boot_services()->InstallConfigurationTable(&guid, &b), EFI_SUCCESS);
  EXPECT_EQ(fw.table()->ConfigurationTable[0].VendorTable, &b);
  // A null table removes the entry; doing so again finds nothing to remove.
  EXPECT_EQ(fw.boot_services()->InstallConfigurationTable(&guid, nullptr), EFI_SUCCESS);
  EXPECT_EQ(fw.table()->NumberOfTableEntries, 0u);
  EXPECT_EQ(fw.boot_services()->InstallConfigurationTable(&guid, nullptr), EFI_NOT_FOUND);
}

}  // namespace

namespace {

TEST(FakeFirmware, VariablesAndVirtualMap) {
  FakeFirmware fw;
  fw.variables.push_back({u"SecureBoot", EFI_GLOBAL_VARIABLE, 6, {1}});
  EFI_RUNTIME_SERVICES* rs = fw.table()->RuntimeServices;
  CHAR16 name[] = {'S', 'e', 'c', 'u', 'r', 'e', 'B', 'o', 'o', 't', 0};
  EFI_GUID vendor = EFI_GLOBAL_VARIABLE;
  UINT32 attributes = 0;
  // Size 0 makes the first call fail and store the needed size, 1, which the second call then
  // passes back in.
  UINTN size = 0;
  uint8_t value = 0;
  EXPECT_EQ(rs->GetVariable(name, &vendor, &attributes, &size, &value), EFI_BUFFER_TOO_SMALL);
  EXPECT_EQ(size, 1u);
  EXPECT_EQ(rs->GetVariable(name, &vendor, &attributes, &size, &value), EFI_SUCCESS);
  EXPECT_EQ(value, 1);
  EXPECT_EQ(attributes, 6u);
  // A variable is identified by name and vendor together, so the same name under another GUID is
  // not found.
  EFI_GUID other = MOK_VARIABLE_GUID;
  EXPECT_EQ(rs->GetVariable(name, &other, &attributes, &size, &value), EFI_NOT_FOUND);

  EFI_MEMORY_DESCRIPTOR d = {};
  d.Type = EfiRuntimeServicesCode;
  d.VirtualStart = 0x20000000;
  EXPECT_NONFATAL_FAILURE(rs->SetVirtualAddressMap(sizeof d, sizeof d, 1, &d), "before ExitBootServices");
  // Drops any record of the early call, so the count below covers just the one made after the
  // exit.
  fw.virtual_map_calls.clear();
  fw.boot_services_exited = true;
  EXPECT_EQ(rs->SetVirtualAddressMap(sizeof d, sizeof d, 1, &d), EFI_SUCCESS);
  ASSERT_EQ(fw.virtual_map_calls.size(), 1u);
  EXPECT_EQ(fw.virtual_map_calls[0].map.size(), sizeof d);
  EXPECT_EQ(fw.virtual_map_calls[0].descriptor_size, sizeof d);
}

}  // namespace

namespace {

// Packed so that the end node follows the vendor node without padding: a device path is walked by
// adding each node's length to its address.
struct __attribute__((packed)) media_path {
  VENDOR_DEVICE_PATH vendor;
  EFI_DEVICE_PATH_PROTOCOL end;
};

// Only the first GUID word varies, so two paths built from different values differ in nothing
// else.
media_path vendor_path(uint32_t data1) {
  media_path p = {};
  // The length is stored as two bytes, low byte first; the vendor node's 20 bytes fit in the low
  // one.
  p.vendor.Header = {MEDIA_DEVICE_PATH, MEDIA_VENDOR_DP, {sizeof(VENDOR_DEVICE_PATH), 0}};
  p.vendor.Guid = {data1, 0x68e4, 0x4f3d, {0xac, 0x74, 0xca, 0x55, 0x52, 0x31, 0xcc, 0x68}};
  p.end = {END_DEVICE_PATH_TYPE, END_ENTIRE_DEVICE_PATH_SUBTYPE, {sizeof(EFI_DEVICE_PATH_PROTOCOL), 0}};
  return p;
}

TEST(FakeFirmware, LocateDevicePath) {
  FakeFirmware fw;
  media_path initrd = vendor_path(0x5568e427);
  media_path other = vendor_path(0x11111111);
  int load_file = 0;
  EFI_HANDLE h = fw.new_handle();
  fw.add_protocol(h, EFI_DEVICE_PATH_PROTOCOL_GUID, &initrd);
  fw.add_protocol(h, EFI_LOAD_FILE2_PROTOCOL_GUID, &load_file);

  EFI_GUID guid = EFI_LOAD_FILE2_PROTOCOL_GUID;
  // A separate object with the same bytes as the registered path, so a match has to come from
  // comparing contents, not addresses.
  media_path wanted = vendor_path(0x5568e427);
  EFI_DEVICE_PATH_PROTOCOL* path = &wanted.vendor.Header;
  EFI_HANDLE device = nullptr;
  ASSERT_EQ(fw.boot_services()->LocateDevicePath(&guid, &path, &device), EFI_SUCCESS);
  EXPECT_EQ(device, h);
  EXPECT_EQ(path, &wanted.end);  // the rest of the path: its end node

  // The successful call moved path to the end node, so it must be set again before the next
  // search.
  path = &other.vendor.Header;
  EXPECT_EQ(fw.boot_services()->LocateDevicePath(&guid, &path, &device), EFI_NOT_FOUND);
}

TEST(FakeFirmware, KeysAndTimers) {
  FakeFirmware fw;
  EFI_BOOT_SERVICES* bs = fw.boot_services();
  EFI_EVENT timer = nullptr;
  ASSERT_EQ(bs->CreateEvent(EVT_TIMER, 0, nullptr, nullptr, &timer), EFI_SUCCESS);
  // Timer periods count units of 100 ns, so this is 10 seconds.
  ASSERT_EQ(bs->SetTimer(timer, TimerRelative, 100000000), EFI_SUCCESS);
  EFI_EVENT wait[2] = {timer, fw.table()->ConIn->WaitForKey};
  // Neither valid index, so a call that failed to store one would show.
  UINTN index = 9;
  // No key: the timer fires.
  ASSERT_EQ(bs->WaitForEvent(2, wait, &index), EFI_SUCCESS);
  EXPECT_EQ(index, 0u);
  // A key waits: the key event, then ReadKeyStroke gives the key once.
  fw.keys.push_back({0, u'y'});
  ASSERT_EQ(bs->SetTimer(timer, TimerRelative, 100000000), EFI_SUCCESS);
  ASSERT_EQ(bs->WaitForEvent(2, wait, &index), EFI_SUCCESS);
  // The key wins although the timer is armed and stands first in the array.
  EXPECT_EQ(index, 1u);
  EFI_INPUT_KEY key = {};
  EXPECT_EQ(fw.table()->ConIn->ReadKeyStroke(fw.table()->ConIn, &key), EFI_SUCCESS);
  EXPECT_EQ(key.UnicodeChar, u'y');
  EXPECT_EQ(fw.table()->ConIn->ReadKeyStroke(fw.table()->ConIn, &key), EFI_NOT_READY);

  ASSERT_EQ(bs->WaitForEvent(2, wait, &index), EFI_SUCCESS);  // the timer is still armed
  // The relative timer fired once in the wait above and no key is queued, so nothing could end
  // this wait.
  EXPECT_NONFATAL_FAILURE(bs->WaitForEvent(2, wait, &index), "wait forever");
  // An open event counts as a leak, like a pool block or a page range.
  EXPECT_NONFATAL_FAILURE(fw.check_no_leaks(), "never closed");
  EXPECT_EQ(bs->CloseEvent(timer), EFI_SUCCESS);
  EXPECT_NONFATAL_FAILURE(bs->CloseEvent(timer), "not live");
  fw.check_no_leaks();
}

}  // namespace

namespace {

TEST(FakeFirmware, MapTracksAllocations) {
  FakeFirmware fw;
  fw.map = {{EfiConventionalMemory, fw.arena_start(), 16, EFI_MEMORY_WB},
            {EfiMemoryMappedIO, 0x09000000, 1, EFI_MEMORY_UC}};
  fw.map_tracks_allocations = true;
  EFI_PHYSICAL_ADDRESS a = fw.arena_start() + 0x3000;
  ASSERT_EQ(fw.boot_services()->AllocatePages(AllocateAddress, EfiLoaderData, 2, &a), EFI_SUCCESS);
  EFI_PHYSICAL_ADDRESS b = fw.arena_start() + 0xF000;
  ASSERT_EQ(fw.boot_services()->AllocatePages(AllocateAddress, EfiRuntimeServicesData, 1, &b), EFI_SUCCESS);
  const std::vector<fake_uefi::MapEntry> m = fw.current_map();
  // The two allocations cut the 16 free pages into 3 free, 2 loader, 10 free and 1 runtime page.
  // The last one reaches the end of the range, so no empty piece follows; the device entry makes
  // five.
  ASSERT_EQ(m.size(), 5u);
  const uint64_t s = fw.arena_start();
  const uint32_t types[5] = {EfiConventionalMemory, EfiLoaderData, EfiConventionalMemory, EfiRuntimeServicesData,
                             EfiMemoryMappedIO};
  const uint64_t starts[5] = {s, s + 0x3000, s + 0x5000, s + 0xF000, 0x09000000};
  const uint64_t counts[5] = {3, 2, 10, 1, 1};
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(m[i].type, types[i]) << i;
    EXPECT_EQ(m[i].start, starts[i]) << i;
    EXPECT_EQ(m[i].pages, counts[i]) << i;
  }
  fw.boot_services()->FreePages(a, 2);
  fw.boot_services()->FreePages(b, 1);
  // Once freed, the pieces join into one conventional range again, beside the device entry.
  EXPECT_EQ(fw.current_map().size(), 2u);
}

}  // namespace
