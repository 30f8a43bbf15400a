// The scripted stand-in for the XZ decoder (see fake_xz_decoder.h).
#include "tests/decompress/fake_xz_decoder.h"

#include <string.h>

#include "lib/xz/xz_port.h"

namespace fake_xz {

Script script;
Record record;

void reset() {
  script = Script();
  record = Record();
}

}  // namespace fake_xz

struct xz_dec {
  void* blocks[3];
};

namespace {
// One static object serves every init, so a second init before the end overwrites the first one's
// block pointers.
xz_dec the_decoder;
}

extern "C" {

void xz_crc32_init(void) {
  fake_xz::record.calls.push_back("crc32_init");
}

struct xz_dec* xz_dec_init(enum xz_mode mode, uint32_t dict_max) {
  fake_xz::record.calls.push_back("init");
  fake_xz::record.mode = mode;
  fake_xz::record.dict_max = dict_max;
  for (int i = 0; i < 3; ++i) {
    void* block = boot_heap_alloc(fake_xz::block_sizes[i]);
    fake_xz::record.blocks[i] = block;
    if (block == nullptr) {
      // Like the real decoder: give back what was taken, then fail.
      for (int j = i - 1; j >= 0; --j) {
        // With i = 2 this releases blocks 1 and 0; with i = 0 nothing is released, so the heap is
        // not rewound.
        boot_heap_free(fake_xz::record.blocks[j]);
      }
      return nullptr;
    }
    the_decoder.blocks[i] = block;
  }
  return &the_decoder;
}

enum xz_ret xz_dec_run(struct xz_dec* s, struct xz_buf* b) {
  (void)s;
  fake_xz::record.calls.push_back("run");
  // Copied before out_pos moves, so the record keeps the position the caller passed in.
  fake_xz::record.buffer = *b;
  // out_size is not consulted: the script's output_bytes must fit the caller's buffer.
  memset(b->out + b->out_pos, 0xA5, fake_xz::script.output_bytes);
  b->out_pos += fake_xz::script.output_bytes;
  return fake_xz::script.run_result;
}

void xz_dec_end(struct xz_dec* s) {
  fake_xz::record.calls.push_back("end");
  // A null decoder is still recorded as a call but releases nothing.
  if (s == nullptr) {
    return;
  }
  for (int i = 2; i >= 0; --i) {
    boot_heap_free(s->blocks[i]);
  }
}

uint32_t xz_crc32(const uint8_t* buf, size_t size, uint32_t crc) {
  (void)buf;
  (void)size;
  return crc;
}

}  // extern "C"
