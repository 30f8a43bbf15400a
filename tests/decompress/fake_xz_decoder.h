// A scripted stand-in for the XZ decoder: xz_dec_init takes the real
// decoder's three blocks from the bump heap (and gives them back if one is
// refused), xz_dec_run writes a chosen number of bytes and returns a chosen
// result, xz_dec_end releases the three blocks. Every call is recorded.
#ifndef TESTS_DECOMPRESS_FAKE_XZ_DECODER_H
#define TESTS_DECOMPRESS_FAKE_XZ_DECODER_H

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

#include "lib/xz/xz.h"

namespace fake_xz {

// The decoder's block sizes in single-call mode, in allocation order.
constexpr int32_t block_sizes[3] = {1208, 56, 28456};

struct Script {
  enum xz_ret run_result = XZ_STREAM_END;
  size_t output_bytes = 0;  // bytes of 0xA5 that xz_dec_run writes
};

struct Record {
  std::vector<std::string> calls;  // "crc32_init", "init", "run", "end"
  enum xz_mode mode = XZ_DYNALLOC;
  uint32_t dict_max = 0xFFFFFFFF;
  struct xz_buf buffer = {};     // the record as xz_dec_run received it
  void* blocks[3] = {};          // what xz_dec_init got from the heap
};

extern Script script;
extern Record record;

// Back to the default script (success, no output) and an empty record.
void reset();

}  // namespace fake_xz

#endif
