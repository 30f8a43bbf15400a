// Memory map, page allocation and configuration-table services against the
// fake firmware; the fixture fails a test for any allocation left behind.
#include <gtest/gtest.h>
#include <string.h>

#include <vector>

#include "tests/fake_firmware/firmware_test.h"
#include "uefi_stub/globals.h"
#include "uefi_stub/memory.h"

namespace {

using fake_uefi::FirmwareTest;
using fake_uefi::MapEntry;
using fake_uefi::Service;
using namespace uefi_stub;

// The 64-bit type keeps sums such as 256 * MiB + i * MiB in 64-bit arithmetic. One MiB is 256
// pages of 4 KiB.
constexpr uint64_t MiB = 1ull << 20;

// The helpers script what the firmware reports and read it back through get_memory_map. A
// successful read_map hands the map buffer to the test, which must give it to free_pool before it
// ends or the buffer counts as left behind.
class Memory : public FirmwareTest {
 protected:
  // A map of n entries: conventional ones, 1 MiB each, from 256 MiB up.
  void script_map(size_t n) {
    // Replaces the map instead of appending, so a test can call this once per table row.
    fw.map.clear();
    for (size_t i = 0; i < n; ++i) {
      // Entry 2, for example, starts at 0x10200000. Neighbouring entries touch but remain separate
      // descriptors, so the map's size is exactly n times the descriptor size.
      fw.map.push_back({EfiConventionalMemory, 256 * MiB + i * MiB, MiB / EFI_PAGE_SIZE, EFI_MEMORY_WB});
    }
  }

  // The outputs of one get_memory_map call. map_size is the part in use and buffer_size the whole
  // allocation; their difference is the spare room that the tests check.
  struct map_read {
    EFI_STATUS status;
    EFI_MEMORY_DESCRIPTOR* map;
    UINTN map_size, desc_size, buffer_size, map_key;
    UINT32 desc_ver;
  };

  // Passing false hands over null pointers for the key and the version, which get_memory_map must
  // accept as "not wanted". The other four outputs are requested either way.
  map_read read_map(bool with_key_and_version = true) {
    map_read r = {};
    // Nonzero markers, so that a value expected later must really have been written by the call.
    r.map_key = 0xdead;
    r.desc_ver = 0xbeef;
    // The initializers go by position: the version comes before the key here, although map_read
    // declares them the other way round.
    const memory_map_refs refs = {&r.map,     &r.map_size,
                                  &r.desc_size, with_key_and_version ? &r.desc_ver : nullptr,
                                  with_key_and_version ? &r.map_key : nullptr, &r.buffer_size};
    r.status = get_memory_map(&refs);
    return r;
  }
};

// 20 descriptors of 48 bytes fit the first 1280-byte buffer with only 6
// spare, so it is replaced by one of 960 + 8 * 48 bytes.
TEST_F(Memory, MapGrowsToKeepEightSpareDescriptors) {
  script_map(20);
  fw.map_key = 77;
  fw.descriptor_version = 1;
  const map_read r = read_map();
  ASSERT_EQ(r.status, EFI_SUCCESS);
  EXPECT_EQ(fw.get_memory_map_sizes, (std::vector<UINTN>{1280, 1344}));
  EXPECT_EQ(r.buffer_size, 1344u);
  EXPECT_EQ(r.map_size, 960u);
  EXPECT_EQ(r.desc_size, 48u);
  EXPECT_EQ(r.map_key, 77u);
  EXPECT_EQ(r.desc_ver, 1u);
  // Only the second buffer is still allocated; the 1280-byte one was released when it was
  // replaced.
  ASSERT_EQ(fw.pool.size(), 1u);
  EXPECT_EQ(fw.pool.begin()->second.size, 1344u);
  EXPECT_EQ(fw.pool.begin()->second.type, EfiLoaderData);
  // The step from one descriptor to the next is the size the firmware reported, not the size of
  // the C structure, so descriptors have to be fetched through memory_descriptor_at.
  for (UINTN i = 0; i < r.map_size / r.desc_size; ++i) {
    const EFI_MEMORY_DESCRIPTOR d = memory_descriptor_at(r.map, r.desc_size, i);
    EXPECT_EQ(d.PhysicalStart, 256 * MiB + i * MiB);
    EXPECT_EQ(d.NumberOfPages, MiB / EFI_PAGE_SIZE);
  }
  free_pool(r.map);
}

// The first read offers 1280 bytes. If fewer than eight descriptors would remain free, the next
// read offers the map size plus eight descriptors. With 40-byte descriptors, 24 entries use 960
// bytes and leave 320, exactly eight, so one call is enough; 25 entries leave 280, only seven, and
// the second call offers 1000 + 320 = 1320.
TEST_F(Memory, MapReadSizes) {
  struct row {
    size_t entries;
    uint32_t desc_size;
    std::vector<UINTN> sizes_passed;  // MemoryMapSize on each call
  };
  const row rows[] = {
      {10, 40, {1280}},                // 400 bytes, 22 spare
      {24, 40, {1280}},                // exactly 8 spare
      {25, 40, {1280, 1320}},          // 7 spare
      {40, 48, {1280, 1920 + 384}},    // too small: reported size plus 8
      {26, 48, {1280, 1248 + 384}},    // fits, 0 spare
      {3, 56, {1280}},
      {0, 48, {1280}},
  };
  for (const row& r : rows) {
    script_map(r.entries);
    fw.descriptor_size = r.desc_size;
    // The fake records sizes across calls, so the record is emptied to compare each row with its
    // own calls alone.
    fw.get_memory_map_sizes.clear();
    const map_read m = read_map();
    ASSERT_EQ(m.status, EFI_SUCCESS);
    EXPECT_EQ(fw.get_memory_map_sizes, r.sizes_passed) << r.entries << " x " << r.desc_size;
    EXPECT_EQ(m.map_size, r.entries * r.desc_size);
    EXPECT_GE(m.buffer_size - m.map_size, 8 * m.desc_size);
    EXPECT_EQ(fw.pool.size(), 1u);
    // Freed inside the loop, because the next row again expects exactly one live pool allocation.
    free_pool(m.map);
  }
}

// A map that grows between the calls: the stub retries for as long as the
// firmware says the buffer is too small or leaves too little spare room.
TEST_F(Memory, MapThatKeepsGrowingIsRetried) {
  script_map(30);
  int calls = 0;
  // Nine new entries outgrow the eight spare ones, so each of the first four calls finds its
  // buffer too small. Call 1 has 39 entries, 1872 bytes, against 1280; call 2 gets 1872 + 384 =
  // 2256 but now needs 48 * 48 = 2304. After call 4 the map stays at 66 entries, and call 5 fits
  // with exactly eight to spare.
  fw.before_get_memory_map = [&](fake_uefi::FakeFirmware& f) {
    if (++calls <= 4) {
      for (int i = 0; i < 9; ++i) {
        f.map.push_back({EfiBootServicesData, 0, 1, 0});
      }
    }
  };
  const map_read r = read_map(false);
  ASSERT_EQ(r.status, EFI_SUCCESS);
  EXPECT_EQ(calls, 5);
  EXPECT_EQ(r.map_size, (30 + 36) * 48u);
  EXPECT_GE(r.buffer_size - r.map_size, 8 * 48u);
  free_pool(r.map);
}

// Every failure leaves nothing allocated and returns the firmware's status.
TEST_F(Memory, MapReadFailures) {
  struct row {
    Service service;
    // Which call of the service fails, counted from 1. The rows with 2 check that what the first
    // round allocated is released as well.
    unsigned nth;
    EFI_STATUS status;
  };
  const row rows[] = {
      {Service::AllocatePool, 1, EFI_OUT_OF_RESOURCES},
      {Service::AllocatePool, 2, EFI_OUT_OF_RESOURCES},  // after one too-small answer
      {Service::GetMemoryMap, 1, EFI_INVALID_PARAMETER},
      {Service::GetMemoryMap, 2, EFI_DEVICE_ERROR},
  };
  for (const row& r : rows) {
    // 40 descriptors of 48 bytes take 1920 bytes, more than the first 1280, so both services are
    // called a second time and the rows with nth 2 take effect.
    script_map(40);  // needs a second round
    fw.fail(r.service, r.nth, r.status);
    EXPECT_EQ(read_map().status, r.status);
    EXPECT_TRUE(fw.pool.empty());
  }
}

// The limit is the last usable address, and the rows match (max_address + 1) rounded down to a
// page, minus 1. For 0x40000FFE that is 0x40000FFF, rounded down to 0x40000000, minus 1:
// 0x3FFFFFFF. One more, 0x40000FFF, completes the page and passes unchanged.
TEST_F(Memory, AllocatePagesBelowLimitEncodings) {
  struct row {
    uint32_t max_address;
    EFI_PHYSICAL_ADDRESS limit_passed;
  };
  const row rows[] = {
      {0xFFFFFFFF, 0x00000000FFFFFFFFull},
      {0x40000000, 0x3FFFFFFF},
      {0x3FFFFFFF, 0x3FFFFFFF},
      {0x40000FFE, 0x3FFFFFFF},
      {0x40000FFF, 0x40000FFF},
      {0x00000FFF, 0x00000FFF},
  };
  for (const row& r : rows) {
    fw.allocate_pages_calls.clear();
    // Only the arguments matter here. The refused call is still recorded, and there is no memory
    // to free afterwards.
    fw.fail(Service::AllocatePages, 1, EFI_OUT_OF_RESOURCES);
    uint32_t address = 0x12345678;
    EXPECT_EQ(allocate_pages_below(0x2000, &address, r.max_address), EFI_OUT_OF_RESOURCES);
    EXPECT_EQ(address, 0x12345678u) << "out address untouched on failure";
    ASSERT_EQ(fw.allocate_pages_calls.size(), 1u);
    EXPECT_EQ(fw.allocate_pages_calls[0].type, AllocateMaxAddress);
    EXPECT_EQ(fw.allocate_pages_calls[0].memory_type, EfiLoaderData);
    EXPECT_EQ(fw.allocate_pages_calls[0].pages, 2u);
    EXPECT_EQ(fw.allocate_pages_calls[0].memory, r.limit_passed) << std::hex << r.max_address;
  }
}

// Below 0xFFF no whole page fits; the 32-bit limit must not wrap around to
// "anywhere below 4 GiB".
TEST_F(Memory, AllocatePagesBelowAnImpossibleLimit) {
  // For 0xFFE, adding 1 and rounding down to a page gives 0, and 0 - 1 in 32 bits would be
  // 0xFFFFFFFF. The request therefore has to be refused before the firmware is asked, which the
  // empty call list below confirms.
  for (uint32_t max_address : {0u, 1u, 0xFFEu}) {
    uint32_t address = 7;
    EXPECT_EQ(allocate_pages_below(1, &address, max_address), EFI_OUT_OF_RESOURCES);
    EXPECT_EQ(address, 7u);
  }
  EXPECT_TRUE(fw.allocate_pages_calls.empty());
}

// Page counts round up, and sizes near 4 GiB do not wrap to a few pages.
TEST_F(Memory, PageCounts) {
  struct row {
    uint32_t size;
    UINTN pages;
  };
  // Rounding 0xFFFFF001 up by adding 0xFFF in 32 bits would wrap to 0 pages; the right count is
  // 0x100000.
  const row rows[] = {{1, 1},           {4096, 1},           {4097, 2},
                      {0x200000, 0x200}, {0xFFFFF000, 0xFFFFF}, {0xFFFFF001, 0x100000},
                      {0xFFFFFFFF, 0x100000}};
  for (const row& r : rows) {
    EXPECT_EQ(pages_for_bytes(r.size), r.pages) << std::hex << r.size;
    fw.allocate_pages_calls.clear();
    uint32_t address = 0;
    // The status is ignored on purpose: the largest sizes may not be available, but the page count
    // requested is recorded either way.
    allocate_pages_below(r.size, &address, 0xFFFFFFFF);
    ASSERT_EQ(fw.allocate_pages_calls.size(), 1u);
    EXPECT_EQ(fw.allocate_pages_calls[0].pages, r.pages) << std::hex << r.size;
    // Pages are present only if the allocation above succeeded, and only then does address name
    // something to free.
    if (!fw.pages.empty()) {
      free_pages_of(r.size, address);
    }
    // This has to follow the real free above, which would otherwise use up the scripted failure.
    fw.fail(Service::FreePages, 1, EFI_NOT_FOUND);  // only the page count is looked at
    fw.free_pages_calls.clear();
    free_pages_of(r.size, 0x10000000);
    ASSERT_EQ(fw.free_pages_calls.size(), 1u);
    EXPECT_EQ(fw.free_pages_calls[0].second, r.pages) << std::hex << r.size;
  }
}

TEST_F(Memory, AllocateBelowAndFree) {
  uint32_t address = 0;
  // 5000 bytes round up to two pages, which is why the checks below use 2 * EFI_PAGE_SIZE.
  ASSERT_EQ(allocate_pages_below(5000, &address, 0xFFFFFFFF), EFI_SUCCESS);
  EXPECT_EQ(address % EFI_PAGE_SIZE, 0u);
  EXPECT_GE(address, fw.arena_start());
  EXPECT_LE(address + 2 * EFI_PAGE_SIZE, fw.arena_start() + fake_uefi::FakeFirmware::ARENA_SIZE);
  memset(address_to_pointer(address), 0xEE, 5000);  // the memory is real
  ASSERT_EQ(fw.pages.count(address), 1u);
  EXPECT_EQ(fw.pages[address].pages, 2u);
  EXPECT_EQ(fw.pages[address].type, EfiLoaderData);

  free_pages_of(0, address);  // size 0: no call
  EXPECT_TRUE(fw.free_pages_calls.empty());
  free_pages_of(5000, address);
  EXPECT_TRUE(fw.pages.empty());
}

// ---------------------------------------------------------------------------
// First fit above a minimum.

struct fit_case {
  const char* name;
  // An entry is type, physical start, page count and attributes; 0x1000 pages are 16 MiB.
  std::vector<MapEntry> map;
  // size and align are in bytes, and min_address is the lowest start that may be chosen.
  uint32_t size, align, min_address;
  EFI_STATUS status;
  uint32_t address;  // on success
};

// The parameter is the descriptor size the fake firmware reports.
class FirstFit : public FirmwareTest, public ::testing::WithParamInterface<uint32_t> {};

constexpr uint32_t C = EfiConventionalMemory;

TEST_P(FirstFit, Table) {
  fw.descriptor_size = GetParam();
  const fit_case cases[] = {
      {"first conventional range that fits",
       {{EfiBootServicesData, 0x10000000, 0x1000, 0}, {C, 0x20000000, 0x1000, 0}},
       0x100000, 0x1000, 0, EFI_SUCCESS, 0x20000000},
      {"map order wins over the lower address",
       {{C, 0x60000000, 0x4000, 0}, {C, 0x20000000, 0x4000, 0}},
       0x200000, 0x1000, 0, EFI_SUCCESS, 0x60000000},
      {"a range wholly below the minimum is skipped",
       {{C, 0x10000000, 0x10000, 0}, {C, 0x50000000, 0x1000, 0}},
       0x100000, 0x1000, 0x40000000, EFI_SUCCESS, 0x50000000},
      {"a range straddling the minimum starts at the minimum, aligned",
       {{C, 0x3FF00000, 0x1000, 0}},
       0x100000, 0x200000, 0x40000001, EFI_SUCCESS, 0x40200000},
      {"large enough only before the rounding",
       {{C, 0x40001000, 0x200, 0}, {C, 0x80000000, 0x400, 0}},
       0x200000, 0x200000, 0, EFI_SUCCESS, 0x80000000},
      {"too few pages",
       {{C, 0x40000000, 0xFF, 0}},
       0x100000, 0x1000, 0, EFI_NOT_FOUND, 0},
      {"alignment below 4 KiB means 4 KiB",
       {{C, 0x40000800, 0x100, 0}},
       0x1000, 16, 0x40000800, EFI_SUCCESS, 0x40001000},
      {"an alignment below 4 KiB need not be a power of two (3)",
       {{C, 0x40000800, 0x100, 0}},
       0x1000, 3, 0x40000800, EFI_SUCCESS, 0x40001000},
      {"an alignment below 4 KiB need not be a power of two (0xC00)",
       {{C, 0x40000000, 0x100, 0}},
       0x1000, 0xC00, 0x40000001, EFI_SUCCESS, 0x40001000},
      {"alignment 0 means 4 KiB",
       {{C, 0x40000000, 0x100, 0}},
       0x1000, 0, 0x40000001, EFI_SUCCESS, 0x40001000},
      {"the range may end exactly at 4 GiB",
       {{C, 0xFFE00000, 0x200, 0}},
       0x200000, 0x1000, 0, EFI_SUCCESS, 0xFFE00000},
      {"a range reaching past 4 GiB is never chosen across the boundary",
       {{C, 0xFFF00000, 0x200, 0}, {C, 0x30000000, 0x200, 0}},
       0x200000, 0x1000, 0, EFI_SUCCESS, 0x30000000},
      {"a range above 4 GiB is skipped",
       {{C, 0x100000000ull, 0x10000, 0}},
       0x1000, 0x1000, 0, EFI_NOT_FOUND, 0},
      {"a size near 4 GiB needs 0x100000 pages",
       {{C, 0x40000000, 0x100, 0}},
       0xFFFFF001, 0x1000, 0, EFI_NOT_FOUND, 0},
      {"a non-conventional range is never taken",
       {{EfiLoaderData, 0x40000000, 0x10000, 0}, {EfiRuntimeServicesData, 0x50000000, 0x10000, 0}},
       0x1000, 0x1000, 0, EFI_NOT_FOUND, 0},
      {"an empty map",
       {},
       0x1000, 0x1000, 0, EFI_NOT_FOUND, 0},
  };
  for (const fit_case& c : cases) {
    SCOPED_TRACE(c.name);
    fw.map = c.map;
    uint32_t address = 0xA5A5A5A5;
    EXPECT_EQ(allocate_first_fit_above(c.size, c.align, &address, c.min_address), c.status);
    if (c.status == EFI_SUCCESS) {
      EXPECT_EQ(address, c.address);
      ASSERT_EQ(fw.pages.count(c.address), 1u);
      EXPECT_EQ(fw.pages[c.address].pages, pages_for_bytes(c.size));
      EXPECT_EQ(fw.pages[c.address].type, EfiLoaderData);
      free_pages_of(c.size, address);
    } else {
      EXPECT_EQ(address, 0xA5A5A5A5u);
      EXPECT_TRUE(fw.pages.empty());
    }
    EXPECT_TRUE(fw.pool.empty()) << "the map copy is freed";
  }
}

// The whole table runs once per size. The second descriptor starts at byte 40, 48 or 56, and the
// chosen address must not depend on that.
INSTANTIATE_TEST_SUITE_P(DescriptorSizes, FirstFit, ::testing::Values(40u, 48u, 56u));

// A candidate that the firmware refuses is passed over for the next one; if
// every candidate is refused the answer is EFI_NOT_FOUND.
TEST_F(Memory, FirstFitCandidateRefused) {
  fw.map = {{C, 0x40000000, 0x1000, 0}, {C, 0x50000000, 0x1000, 0}, {C, 0x60000000, 0x1000, 0}};
  fw.fail(Service::AllocatePages, 1, EFI_NOT_FOUND);
  uint32_t address = 0;
  ASSERT_EQ(allocate_first_fit_above(0x10000, 0x1000, &address, 0), EFI_SUCCESS);
  EXPECT_EQ(address, 0x50000000u);
  ASSERT_EQ(fw.allocate_pages_calls.size(), 2u);
  EXPECT_EQ(fw.allocate_pages_calls[0].memory, 0x40000000u);
  // AllocateAddress asks for one exact address, so the firmware can refuse it even though the map
  // lists the range as free.
  EXPECT_EQ(fw.allocate_pages_calls[0].type, AllocateAddress);
  free_pages_of(0x10000, address);

  fw.allocate_pages_calls.clear();
  fw.fail(Service::AllocatePages, 1, EFI_OUT_OF_RESOURCES, 0);  // refuse everything
  address = 1;
  // The firmware's own EFI_OUT_OF_RESOURCES is not passed on; running out of candidates gives
  // EFI_NOT_FOUND.
  EXPECT_EQ(allocate_first_fit_above(0x10000, 0x1000, &address, 0), EFI_NOT_FOUND);
  EXPECT_EQ(address, 1u);
  EXPECT_EQ(fw.allocate_pages_calls.size(), 3u);
}

TEST_F(Memory, FirstFitFailures) {
  uint32_t address = 3;
  // The map cannot be read: its status comes back, nothing is allocated.
  fw.fail(Service::AllocatePool, 1, EFI_OUT_OF_RESOURCES);
  EXPECT_EQ(allocate_first_fit_above(0x1000, 0x1000, &address, 0), EFI_OUT_OF_RESOURCES);
  // The earlier pool failure applied to one call only, so this time the buffer is allocated and
  // the map read itself fails.
  fw.fail(Service::GetMemoryMap, 1, EFI_DEVICE_ERROR);
  EXPECT_EQ(allocate_first_fit_above(0x1000, 0x1000, &address, 0), EFI_DEVICE_ERROR);
  // An alignment that is no power of two cannot be honoured.
  EXPECT_EQ(allocate_first_fit_above(0x1000, 0x3000, &address, 0), EFI_INVALID_PARAMETER);
  // One check covers the three calls above: none of them may write the address.
  EXPECT_EQ(address, 3u);
}

// ---------------------------------------------------------------------------

TEST_F(Memory, FindConfigTable) {
  // Only the addresses of these variables matter; they stand for the tables, and their values are
  // not read.
  int first = 1, second = 2, other = 3;
  EXPECT_EQ(find_config_table(EFI_DTB_TABLE_GUID), nullptr);  // no entries
  fw.add_config_table(EFI_RT_PROPERTIES_TABLE_GUID, &other);
  fw.add_config_table(EFI_DTB_TABLE_GUID, &first);
  fw.add_config_table(EFI_DTB_TABLE_GUID, &second);
  // Two entries carry this GUID, and the earlier one wins.
  EXPECT_EQ(find_config_table(EFI_DTB_TABLE_GUID), &first);
  EXPECT_EQ(find_config_table(EFI_RT_PROPERTIES_TABLE_GUID), &other);
  EXPECT_EQ(find_config_table(EFI_PROPERTIES_TABLE_GUID), nullptr);
  // Every byte of the GUID counts.
  EFI_GUID almost = EFI_DTB_TABLE_GUID;
  // Flips a bit in the last of the 16 bytes, so a comparison that stopped short would still find
  // the first table.
  almost.Data4[7] ^= 1;
  EXPECT_EQ(find_config_table(almost), nullptr);
}

// ---------------------------------------------------------------------------

TEST_F(Memory, RelocateImageRejectsBadArguments) {
  uint32_t image = 0x1000;
  struct row {
    uint32_t* variable;
    uint32_t image_size, allocation_size;
  };
  // In order: no variable, an empty image, an empty allocation, and an image one byte larger than
  // its allocation.
  const row rows[] = {{nullptr, 16, 32}, {&image, 0, 32}, {&image, 16, 0}, {&image, 33, 32}};
  for (const row& r : rows) {
    EXPECT_EQ(relocate_image(r.variable, r.image_size, r.allocation_size, fw.arena_start(), 0x1000, 0),
              EFI_INVALID_PARAMETER);
  }
  EXPECT_EQ(image, 0x1000u);
  // The arguments are checked before any allocation is tried, and a rejection prints nothing,
  // unlike the allocation failure in RelocateImage.
  EXPECT_TRUE(fw.allocate_pages_calls.empty());
  EXPECT_TRUE(fw.console_calls.empty());
}

// The three steps depend on their order: the first allocation is kept so that the preferred
// address is occupied in the second.
TEST_F(Memory, RelocateImage) {
  std::vector<uint8_t> image(3000);
  for (size_t i = 0; i < image.size(); ++i) {
    image[i] = static_cast<uint8_t>(i * 7);
  }
  // Relocation copies out of the vector and leaves it intact, so the same source address serves
  // all three steps.
  const uint32_t old_address = pointer_to_address(image.data());

  // At the preferred address.
  const uint32_t preferred = fw.arena_start() + 0x100000;
  uint32_t address = old_address;
  ASSERT_EQ(relocate_image(&address, 3000, 0x3000, preferred, 0x1000, 0), EFI_SUCCESS);
  EXPECT_EQ(address, preferred);
  EXPECT_EQ(memcmp(address_to_pointer(address), image.data(), image.size()), 0);
  // The allocation size decides the page count: 0x3000 bytes are three pages, although the
  // 3000-byte image would fit in one.
  EXPECT_EQ(fw.pages[preferred].pages, 3u);

  // The preferred address is taken now: first fit above the minimum.
  uint32_t second = old_address;
  const uint32_t min_address = fw.arena_start() + 0x200000;
  ASSERT_EQ(relocate_image(&second, 3000, 0x3000, preferred, 0x10000, min_address), EFI_SUCCESS);
  EXPECT_EQ(second, min_address);
  EXPECT_EQ(memcmp(address_to_pointer(second), image.data(), image.size()), 0);

  // Both refused: the message, the status, and the variable as it was.
  fw.fail(Service::AllocatePages, 1, EFI_OUT_OF_RESOURCES, 0);
  uint32_t third = old_address;
  // The status is that of the first-fit fallback, EFI_NOT_FOUND, not the EFI_OUT_OF_RESOURCES
  // scripted for the firmware.
  EXPECT_EQ(relocate_image(&third, 3000, 0x3000, preferred, 0x1000, 0), EFI_NOT_FOUND);
  EXPECT_EQ(third, old_address);
  EXPECT_EQ(fw.console_ascii(), "EFI stub: ERROR: Failed to allocate usable memory for kernel.\r\n");

  // Freed with the allocation size; the image size of 3000 would round to one page and leave two
  // behind.
  free_pages_of(0x3000, address);
  free_pages_of(0x3000, second);
}

}  // namespace
