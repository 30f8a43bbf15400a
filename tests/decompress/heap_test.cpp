// The bump heap's edge cases. Addresses here are plain numbers: the heap
// only does arithmetic on them and never touches the memory.
#include <gtest/gtest.h>

#include <stdint.h>

#include "decompress/decompress.h"
#include "tests/support/boot_host.h"

namespace {

using boot_host::bss;

constexpr uintptr_t top = ~uintptr_t{0};

class BootHeap : public testing::Test {
 protected:
  void SetUp() override { boot_host::reset(); }

  // The heap as decompress_payload sets it up.
  static void set_up(uintptr_t start, uintptr_t bound) {
    bss.heap_start = start;
    bss.heap_bound = bound;
  }
  static uintptr_t alloc(int32_t size) { return reinterpret_cast<uintptr_t>(boot_heap_alloc(size)); }
};

TEST_F(BootHeap, NegativeSizeIsRefusedAndChangesNothing) {
  for (uintptr_t next : {uintptr_t{0}, uintptr_t{0x2010}}) {
    for (int32_t size : {-1, -4, INT32_MIN}) {
      boot_host::reset();
      set_up(0x2000, 0x3000);
      bss.heap_next = next;
      bss.heap_live_count = 5;
      EXPECT_EQ(boot_heap_alloc(size), nullptr) << size;
      EXPECT_EQ(bss.heap_start, 0x2000u);
      EXPECT_EQ(bss.heap_bound, 0x3000u);
      EXPECT_EQ(bss.heap_next, next) << size;
      EXPECT_EQ(bss.heap_live_count, 5) << size;
    }
  }
}

TEST_F(BootHeap, FirstAllocationStartsAtHeapStartRoundedUpToFour) {
  const struct {
    uintptr_t start, block;
  } cases[] = {{0x1000, 0x1000}, {0x1001, 0x1004}, {0x1002, 0x1004}, {0x1003, 0x1004}};
  for (const auto& c : cases) {
    boot_host::reset();
    set_up(c.start, 0x8000);
    EXPECT_EQ(alloc(10), c.block) << std::hex << c.start;
    EXPECT_EQ(bss.heap_next, c.block + 10);
    EXPECT_EQ(bss.heap_live_count, 1);
  }
}

TEST_F(BootHeap, BlocksFollowEachOtherFourByteAligned) {
  set_up(0x2000, 0x12000);
  EXPECT_EQ(alloc(1208), 0x2000u);
  EXPECT_EQ(alloc(5), 0x2000u + 1208);
  EXPECT_EQ(alloc(28456), 0x2000u + 1216);  // 1208 + 5 rounded up
  EXPECT_EQ(bss.heap_next, 0x2000u + 1216 + 28456);
  EXPECT_EQ(bss.heap_live_count, 3);
}

TEST_F(BootHeap, SizeZeroReturnsTheNextPositionAndCountsABlock) {
  set_up(0x2000, 0x3000);
  EXPECT_EQ(alloc(5), 0x2000u);
  EXPECT_EQ(alloc(0), 0x2008u);
  EXPECT_EQ(bss.heap_next, 0x2008u);
  EXPECT_EQ(alloc(0), 0x2008u);
  EXPECT_EQ(bss.heap_live_count, 3);
}

TEST_F(BootHeap, ABlockMustEndBelowTheBound) {
  // Ending exactly at the bound is refused; the new end is stored anyway.
  set_up(0x2000, 0x2064);
  EXPECT_EQ(alloc(0x64), 0u);
  EXPECT_EQ(bss.heap_next, 0x2064u);
  EXPECT_EQ(bss.heap_live_count, 0);

  boot_host::reset();
  set_up(0x2000, 0x2064);
  EXPECT_EQ(alloc(0x63), 0x2000u);
  EXPECT_EQ(bss.heap_next, 0x2063u);
  EXPECT_EQ(bss.heap_live_count, 1);
}

TEST_F(BootHeap, AfterARefusalEverythingIsRefusedUntilTheHeapIsRewound) {
  set_up(0x2000, 0x3000);
  ASSERT_EQ(alloc(0x40), 0x2000u);
  ASSERT_EQ(alloc(0x10), 0x2040u);
  EXPECT_EQ(alloc(0x1000), 0u);
  for (int32_t size : {0, 1, 4}) {
    EXPECT_EQ(alloc(size), 0u) << size;
  }
  EXPECT_EQ(bss.heap_live_count, 2);
  boot_heap_free(nullptr);
  EXPECT_EQ(alloc(4), 0u) << "one block still live: no rewind yet";
  boot_heap_free(nullptr);
  EXPECT_EQ(bss.heap_live_count, 0);
  EXPECT_EQ(bss.heap_next, 0x2000u);
  EXPECT_EQ(alloc(4), 0x2000u);
}

TEST_F(BootHeap, OnlyAReleaseThatLandsOnZeroRewinds) {
  set_up(0x2000, 0x3000);
  bss.heap_next = 0x2050;
  // More releases than allocations: the count goes negative, nothing rewinds.
  boot_heap_free(nullptr);
  EXPECT_EQ(bss.heap_live_count, -1);
  EXPECT_EQ(bss.heap_next, 0x2050u);
  // An allocation that brings the count back to 0 does not rewind either.
  EXPECT_EQ(alloc(8), 0x2050u);
  EXPECT_EQ(bss.heap_live_count, 0);
  EXPECT_EQ(bss.heap_next, 0x2058u);
  EXPECT_EQ(alloc(8), 0x2058u);
  boot_heap_free(nullptr);
  EXPECT_EQ(bss.heap_live_count, 0);
  EXPECT_EQ(bss.heap_next, 0x2000u);
}

TEST_F(BootHeap, TheCountWrapsInsteadOfOverflowing) {
  set_up(0x2000, 0x3000);
  bss.heap_live_count = INT32_MIN;
  boot_heap_free(nullptr);
  EXPECT_EQ(bss.heap_live_count, INT32_MAX);
  bss.heap_live_count = INT32_MAX;
  EXPECT_EQ(alloc(4), 0x2000u);
  EXPECT_EQ(bss.heap_live_count, INT32_MIN);
}

TEST_F(BootHeap, AZeroBoundMeansNoBound) {
  set_up(0x2000, 0);
  EXPECT_EQ(alloc(INT32_MAX), 0x2000u);
  EXPECT_EQ(alloc(0x1000), 0x2000u + INT32_MAX + 1);
  EXPECT_EQ(bss.heap_live_count, 2);
}

TEST_F(BootHeap, ABlockThatWouldWrapPastTheTopOfMemoryIsRefused) {
  // Near the top of the address space the sum, or the rounding of the start,
  // would wrap to a low address: such a request is refused, with or without
  // a bound, and leaves heap_next at the top so that, as after any refusal,
  // nothing more is granted until the heap is rewound.
  const struct {
    uintptr_t next, bound;
    int32_t size;
  } cases[] = {
      {top - 15, 0, 16},   {top - 15, top, 16},     {top - 0x100, 0, INT32_MAX},
      {top - 1, 0, 0},     {top, 0, 0},             {top - 2, top, 0},
  };
  for (const auto& c : cases) {
    boot_host::reset();
    set_up(0x2000, c.bound);
    bss.heap_next = c.next;
    SCOPED_TRACE(testing::Message() << std::hex << "next " << c.next << " bound " << c.bound
                                    << " size " << c.size);
    EXPECT_EQ(alloc(c.size), 0u);
    EXPECT_EQ(bss.heap_next, top);
    EXPECT_EQ(bss.heap_live_count, 0);
    EXPECT_EQ(alloc(0), 0u);
  }
  // The last block below the top is still granted when it fits.
  boot_host::reset();
  set_up(0x2000, 0);
  bss.heap_next = top - 16;
  EXPECT_EQ(alloc(15), top - 15);
  EXPECT_EQ(bss.heap_next, top);
}

}  // namespace
