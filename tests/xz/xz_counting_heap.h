// The decoder's heap for host programs that check it gives every block back:
// malloc and free, with a count of the blocks handed out and not yet freed
// (xz_live_blocks). Each block has one byte more than asked for, so that a
// zero-size request still gets a block of its own. Include this header in
// exactly one file of a program. A free of NULL aborts: the decoder never
// frees what it did not get.
#pragma once

#include <stdint.h>
#include <stdlib.h>

int xz_live_blocks = 0;

extern "C" void* boot_heap_alloc(int32_t size) {
  if (size < 0) {
    return nullptr;
  }
  ++xz_live_blocks;
  return malloc(static_cast<size_t>(size) + 1);
}

extern "C" void boot_heap_free(void* p) {
  if (p == nullptr) {
    abort();
  }
  --xz_live_blocks;
  free(p);
}
