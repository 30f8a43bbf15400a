// C++ view of global_offset_table (see layout.h for the word meanings).
#pragma once

#include <stdint.h>

#include "image/layout.h"

extern "C" {
// Defined in .data by the image; on the host, tests supply their own.
extern uintptr_t global_offset_table[GOT_WORD_COUNT];
}

// The run-time address held in one table word.
template <typename T>
inline T* got_word(unsigned index) {
  return reinterpret_cast<T*>(global_offset_table[index]);
}
