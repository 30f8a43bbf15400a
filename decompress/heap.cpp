// Bump heap for the XZ decoder (see decompress.h).
//
// Four words in bss, reached through global_offset_table: heap_start and
// heap_bound delimit the heap, heap_next is the next free byte (0 until the
// first allocation), heap_live_count the blocks handed out and not yet
// released. Constant time, no per-block header.
#include "decompress/decompress.h"

#include "image/global_offset_table.h"

namespace {

constexpr uintptr_t block_alignment = 4;
constexpr uintptr_t address_space_top = ~static_cast<uintptr_t>(0);

// Adds delta to the signed count with two's-complement wrap-around, so that
// no number of calls can overflow a signed integer.
inline void add_to_live_count(int32_t delta) {
  int32_t* count = got_word<int32_t>(GOT_HEAP_LIVE_COUNT);
  *count = static_cast<int32_t>(static_cast<uint32_t>(*count) + static_cast<uint32_t>(delta));
}

}  // namespace

extern "C" {

void* boot_heap_alloc(int32_t size) {
  if (size < 0) {
    return nullptr;
  }
  uintptr_t* next = got_word<uintptr_t>(GOT_HEAP_NEXT);
  const uintptr_t bound = *got_word<uintptr_t>(GOT_HEAP_BOUND);

  uintptr_t start = *next != 0 ? *next : *got_word<uintptr_t>(GOT_HEAP_START);
  // A block must lie inside the address space: when aligning the start or
  // adding the size would wrap past the top, the request is refused and
  // heap_next is left at the top, so that, as after any refusal, every later
  // request is refused too until the heap is rewound.
  if (start > address_space_top - (block_alignment - 1)) {
    *next = address_space_top;
    return nullptr;
  }
  start = (start + block_alignment - 1) & ~(block_alignment - 1);
  if (static_cast<uintptr_t>(size) > address_space_top - start) {
    *next = address_space_top;
    return nullptr;
  }

  // The new end is stored before the bound test and stays even when the
  // request is refused.
  *next = start + static_cast<uintptr_t>(size);
  if (bound != 0 && *next >= bound) {
    return nullptr;
  }
  add_to_live_count(1);
  return reinterpret_cast<void*>(start);
}

void boot_heap_free(void* block) {
  (void)block;
  add_to_live_count(-1);
  if (*got_word<int32_t>(GOT_HEAP_LIVE_COUNT) == 0) {
    // Nothing is handed out any more: the whole heap is free again.
    *got_word<uintptr_t>(GOT_HEAP_NEXT) = *got_word<uintptr_t>(GOT_HEAP_START);
  }
}

}  // extern "C"
