// The decompression driver (see decompress.h).
//
// Runs after the entry code has fixed up global_offset_table and cleared bss;
// every global it touches is reached through a table word.
#include "decompress/decompress.h"

#include "decompress/halt.h"
#include "image/global_offset_table.h"

namespace {

// The uncompressed size: the little-endian word that ends the payload range.
// It lies at no particular alignment, so it is read one byte at a time. A
// range too short to hold it gives 0.
size_t uncompressed_size(const uint8_t* payload, const uint8_t* payload_end) {
  if (payload_end - payload < 4) {
    return 0;
  }
  const uint8_t* word = payload_end - 4;
  return static_cast<size_t>(word[0]) | static_cast<size_t>(word[1]) << 8 |
         static_cast<size_t>(word[2]) << 16 | static_cast<size_t>(word[3]) << 24;
}

}  // namespace

extern "C" void decompress_payload(uint8_t* output, uintptr_t heap_first, uintptr_t heap_end,
                                   uint32_t machine) {
  // The heap is set up before the decoder's first allocation.
  *got_word<uintptr_t>(GOT_DECOMPRESS_DEST) = reinterpret_cast<uintptr_t>(output);
  *got_word<uintptr_t>(GOT_HEAP_START) = heap_first;
  *got_word<uintptr_t>(GOT_HEAP_BOUND) = heap_end;
  *got_word<uint32_t>(GOT_MACHINE_TYPE) = machine;

  boot_text_out("Uncompressing Morvo...");

  // The input runs from the stream's first byte to the end of the size word
  // behind it; the decoder stops at the end of the stream.
  const uint8_t* payload = got_word<const uint8_t>(GOT_PAYLOAD_START);
  const uint8_t* payload_end = got_word<const uint8_t>(GOT_PAYLOAD_END);
  const auto error = reinterpret_cast<boot_error_callback>(global_offset_table[GOT_HALT_WITH_ERROR]);

  // The boot flow made room for exactly the size word's count of bytes at
  // output; a damaged stream that would write more must stop there rather
  // than overwrite what lies beyond (the moved boot program, its stack and
  // heap), and halts as corrupt data.
  if (xz_unpack_buffer_bounded(payload, static_cast<size_t>(payload_end - payload), output,
                               uncompressed_size(payload, payload_end), error) != 0) {
    halt_with_error("decompressor returned an error");
  }
  boot_text_out(" done, booting the kernel.\n");
}
