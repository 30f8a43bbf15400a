// Kernel region reservation against the fake firmware: the 2 MiB rounding
// of kernel_base, the head and tail given back, and the growth of the region
// for a kernel whose image and bss need more than 32 MiB.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "tests/fake_firmware/firmware_test.h"
#include "uefi_stub/globals.h"
#include "uefi_stub/kernel_region.h"
#include "uefi_stub/memory.h"

namespace {

using fake_uefi::FirmwareTest;
using namespace uefi_stub;

constexpr uint32_t MiB = 1u << 20;
constexpr uint32_t BOUNDARY = 0x40000000;

class KernelRegion : public FirmwareTest {
 protected:
  void SetUp() override {
    FirmwareTest::SetUp();
    fw.partial_page_frees = true;
  }
  // One free range of the given size at start (nothing real behind it: the
  // stub only reserves it).
  void free_memory_at(uint32_t start, uint32_t bytes) {
    fw.map = {{EfiConventionalMemory, start, bytes / EFI_PAGE_SIZE, EFI_MEMORY_WB}};
  }
};

// The three placements of the block against the 2 MiB boundary, for a
// kernel that fits the smallest region: every figure as it always was.
TEST_F(KernelRegion, RoundingOfKernelBase) {
  struct row {
    const char* name;
    uint32_t block_start;
    uint32_t kernel_base;
    uint32_t head_pages, tail_pages;  // given back (head 0: no call)
    bool message;
  } rows[] = {
      {"on the boundary", BOUNDARY, BOUNDARY, 3, (2 * MiB - 0x3000) / 4096, false},
      {"boundary + 0x3000 rounds down", BOUNDARY + 0x3000, BOUNDARY, 0, 512, false},
      {"boundary + 0x4000 rounds up", BOUNDARY + 0x4000, BOUNDARY + 2 * MiB, 511, 1, true},
  };
  stub_log_level = STUB_LOG_LEVEL_DEBUG;
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    free_memory_at(r.block_start, 64 * MiB);
    fw.console_calls.clear();
    fw.free_pages_calls.clear();
    uint32_t image = 0, reserve = 0, size = 0;
    ASSERT_EQ(reserve_kernel_region(&image, &reserve, &size), EFI_SUCCESS);
    EXPECT_EQ(image, r.kernel_base + 0x8000);
    EXPECT_EQ(reserve, r.kernel_base + 0x3000);
    EXPECT_EQ(size, 32 * MiB);
    // Exactly the reservation stays allocated.
    ASSERT_EQ(fw.pages.size(), 1u);
    EXPECT_EQ(fw.pages.begin()->first, reserve);
    EXPECT_EQ(fw.pages.begin()->second.pages, 32 * MiB / 4096);
    EXPECT_EQ(fw.pages.begin()->second.type, EfiLoaderData);
    std::vector<std::pair<EFI_PHYSICAL_ADDRESS, UINTN>> frees;
    if (r.head_pages != 0) {
      frees.push_back({r.block_start, r.head_pages});
    }
    frees.push_back({reserve + 32 * MiB, r.tail_pages});
    EXPECT_EQ(fw.free_pages_calls, frees);

    char buf[200];
    std::string text;
    if (r.message) {
      snprintf(buf, sizeof buf, "EFI stub: Free memory starts at 0x%x, setting kernel_base to 0x%x\r\n",
               r.block_start, r.kernel_base);
      text += buf;
    }
    snprintf(buf, sizeof buf, "EFI stub: DEBUG: image addr == 0x%x, reserve_addr == 0x%x\r\n", image, reserve);
    text += buf;
    EXPECT_EQ(fw.console_ascii(), text);
    free_pages_of(size, reserve);
  }
}

TEST_F(KernelRegion, QuietAndDefaultLevels) {
  free_memory_at(BOUNDARY + 0x4000, 64 * MiB);
  stub_log_level = STUB_LOG_LEVEL_QUIET;
  uint32_t image = 0, reserve = 0, size = 0;
  ASSERT_EQ(reserve_kernel_region(&image, &reserve, &size), EFI_SUCCESS);
  EXPECT_TRUE(fw.console_calls.empty()) << fw.console_ascii();
  free_pages_of(size, reserve);

  stub_log_level = STUB_LOG_LEVEL_DEFAULT;
  ASSERT_EQ(reserve_kernel_region(&image, &reserve, &size), EFI_SUCCESS);
  EXPECT_EQ(fw.console_ascii().find("DEBUG"), std::string::npos) << "level 7 is shown only with efi=debug";
  free_pages_of(size, reserve);
}

// No range holds the block (34 MiB - 4 KiB free, or a kernel too large for
// any block below 4 GiB): EFI_NOT_FOUND, the message, no output written and
// nothing allocated.
TEST_F(KernelRegion, NothingFits) {
  struct row {
    const char* name;
    uint32_t free_bytes;
    kernel_footprint kernel;
    size_t allocate_calls;
  } rows[] = {
      {"34 MiB less a page", 34 * MiB - 4096, HOST_KERNEL_FOOTPRINT_DEFAULT, 0},
      {"a kernel and bss of nearly 8 GiB", 64 * MiB, {0xFFFFFFFF, 0xFFFFFFFF}, 0},
      {"a kernel just too large for 4 GiB", 64 * MiB, {0xFFFFF000 - 0x2200000 + 0x2000000 - 0x5000 + 1, 0}, 0},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    free_memory_at(BOUNDARY, r.free_bytes);
    host_kernel_footprint = r.kernel;
    fw.console_calls.clear();
    uint32_t image = 1, reserve = 2, size = 3;
    EXPECT_EQ(reserve_kernel_region(&image, &reserve, &size), EFI_NOT_FOUND);
    EXPECT_EQ(fw.console_ascii(), "EFI stub: ERROR: Unable to allocate memory for uncompressed kernel.\r\n");
    EXPECT_EQ(image, 1u);
    EXPECT_EQ(reserve, 2u);
    EXPECT_EQ(size, 3u);
    EXPECT_EQ(fw.allocate_pages_calls.size(), r.allocate_calls);
    EXPECT_TRUE(fw.pages.empty());
    EXPECT_TRUE(fw.pool.empty());
  }
}

// The region grows with the kernel: 32 MiB as long as image + bss end within
// it, then by whole pages, block and reservation alike, so that the kernel's
// last bss byte always lies inside the reservation.
TEST_F(KernelRegion, GrowsForLargeKernels) {
  constexpr uint32_t FITS = 32 * MiB - 0x5000;  // image + bss that end exactly at the end
  struct row {
    const char* name;
    kernel_footprint kernel;
    uint32_t reservation;
  } rows[] = {
      {"image and bss that exactly fill 32 MiB", {FITS - 0x38f78, 0x38f78}, 32 * MiB},
      {"one byte more takes one more page", {FITS - 0x38f78, 0x38f79}, 32 * MiB + 4096},
      {"a 40 MiB kernel with 3 MiB of bss", {40 * MiB, 3 * MiB}, 43 * MiB + 0x5000},
      {"a bss-only figure beyond 32 MiB", {0x1000, 100 * MiB}, 100 * MiB + 0x6000},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    host_kernel_footprint = r.kernel;
    for (uint32_t offset : {0u, 0x3000u, 0x4000u}) {
      free_memory_at(BOUNDARY + offset, 256 * MiB);
      fw.free_pages_calls.clear();
      uint32_t image = 0, reserve = 0, size = 0;
      ASSERT_EQ(reserve_kernel_region(&image, &reserve, &size), EFI_SUCCESS);
      EXPECT_EQ(size, r.reservation);
      EXPECT_EQ(image % (2 * MiB), 0x8000u);
      EXPECT_EQ(reserve, image - 0x5000);
      EXPECT_LE(uint64_t{image} + r.kernel.image_size + r.kernel.bss_size, uint64_t{reserve} + size);
      // The block was 2 MiB larger than the reservation, and all of it
      // outside the reservation went back.
      ASSERT_FALSE(fw.allocate_pages_calls.empty());
      EXPECT_EQ(fw.allocate_pages_calls.back().pages * uint64_t{4096}, uint64_t{size} + 2 * MiB);
      uint64_t freed = 0;
      for (const auto& f : fw.free_pages_calls) {
        freed += f.second;
      }
      EXPECT_EQ(freed, 2 * MiB / 4096);
      ASSERT_EQ(fw.pages.size(), 1u);
      EXPECT_EQ(fw.pages.begin()->first, reserve);
      free_pages_of(size, reserve);
    }
  }
}

}  // namespace
