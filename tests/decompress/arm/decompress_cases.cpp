// The decompression path with the real decoder on a real ARM core: the
// decoder's heap need and the bound that refuses it, a clean decode, a
// damaged stream, and decompress_payload on a payload container with its
// halt routine in the table. Exit status 0 and "decompress: all passed" when
// every check holds.
#include <stddef.h>
#include <stdint.h>

#include "decompress/decompress.h"
#include "decompress/halt.h"
#include "image/global_offset_table.h"
#include "image/layout.h"
#include "lib/boot_string.h"
#include "lib/xz/xz.h"
#include "tests/runtime/arm/test_io.h"

extern "C" {
extern const uint8_t test_plain[], test_plain_end[], test_stream[], test_stream_end[];

// Stand-ins for what the image gives the boot program: the table and the
// bss words it points at.
uintptr_t global_offset_table[GOT_WORD_COUNT];
}

namespace {

uintptr_t heap_bound, heap_start, decompress_dest, heap_next;
uint32_t machine_type;
int32_t heap_live_count;
uint32_t xz_crc32_table[256];

alignas(8) uint8_t heap[DECOMPRESSOR_HEAP_SIZE];
constexpr size_t output_room = 256 * 1024;
alignas(4) uint8_t output[output_room];
alignas(4) uint8_t container[32 * 1024];

const char* callback_message;
void recording_callback(const char* message) {
  callback_message = message;
}

// The addresses are taken at run time (relative to the code): the program
// runs wherever it is loaded and holds no absolute address in its data.
void reset_table(const uint8_t* payload, size_t payload_size) {
  global_offset_table[GOT_PAYLOAD_END] = reinterpret_cast<uintptr_t>(payload + payload_size);
  global_offset_table[GOT_HEAP_NEXT] = reinterpret_cast<uintptr_t>(&heap_next);
  global_offset_table[GOT_PAYLOAD_START] = reinterpret_cast<uintptr_t>(payload);
  global_offset_table[GOT_HEAP_LIVE_COUNT] = reinterpret_cast<uintptr_t>(&heap_live_count);
  global_offset_table[GOT_XZ_CRC32_TABLE] = reinterpret_cast<uintptr_t>(xz_crc32_table);
  global_offset_table[GOT_HEAP_BOUND] = reinterpret_cast<uintptr_t>(&heap_bound);
  global_offset_table[GOT_HALT_WITH_ERROR] = reinterpret_cast<uintptr_t>(&halt_with_error);
  global_offset_table[GOT_DECOMPRESS_DEST] = reinterpret_cast<uintptr_t>(&decompress_dest);
  global_offset_table[GOT_MACHINE_TYPE] = reinterpret_cast<uintptr_t>(&machine_type);
  global_offset_table[GOT_HEAP_START] = reinterpret_cast<uintptr_t>(&heap_start);
  heap_next = 0;
  heap_live_count = 0;
  heap_start = reinterpret_cast<uintptr_t>(heap);
  heap_bound = heap_start + sizeof heap;
  callback_message = nullptr;
  memset(output, 0x5A, sizeof output);
}

size_t plain_size() {
  return static_cast<size_t>(test_plain_end - test_plain);
}
size_t stream_size() {
  return static_cast<size_t>(test_stream_end - test_stream);
}

bool output_is_plain() {
  return memcmp(output, test_plain, plain_size()) == 0 && output[plain_size()] == 0x5A;
}

bool heap_rewound() {
  return heap_next == heap_start && heap_live_count == 0;
}

bool message_is(const char* expected) {
  return callback_message != nullptr && strcmp(callback_message, expected) == 0;
}

}  // namespace

extern "C" int test_main() {
  TestLog log = {0};

  // What the decoder takes from the heap: all of it is live after init.
  reset_table(test_stream, stream_size());
  struct xz_dec* decoder = xz_dec_init(XZ_SINGLE, 0);
  test_check(log, decoder != nullptr, "decoder init", 0);
  const uintptr_t need = heap_next - heap_start;
  xz_dec_end(decoder);
  test_print("decompress: decoder heap need ");
  test_print_hex(need);
  test_print("\n");
  test_check(log, heap_rewound(), "heap after init and end", 0);
  test_check(log, need > 0 && need < DECOMPRESSOR_HEAP_SIZE, "need fits the heap", 0);

  // A heap that ends exactly where the decoder's last block would end is one
  // byte too small; one byte more is enough.
  reset_table(test_stream, stream_size());
  heap_bound = heap_start + need;
  test_check(log, xz_unpack_buffer(test_stream, stream_size(), output, recording_callback) == -1,
             "bound at need: result", 0);
  test_check(log, message_is("XZ decompressor ran out of memory"), "bound at need: message", 0);
  test_check(log, heap_live_count == 0, "bound at need: live count", 0);

  reset_table(test_stream, stream_size());
  heap_bound = heap_start + need + 1;
  test_check(log, xz_unpack_buffer(test_stream, stream_size(), output, recording_callback) == 0,
             "bound above need: result", 0);
  test_check(log, callback_message == nullptr && output_is_plain() && heap_rewound(),
             "bound above need: output", 0);
  test_check(log, xz_crc32_table[1] == 0x77073096u && xz_crc32_table[255] == 0x2D02EF8Du,
             "crc32 table through its table word", 0);

  // A damaged copy of the stream.
  memcpy(container, test_stream, stream_size());
  container[stream_size() / 2] ^= 0x55;
  reset_table(container, stream_size());
  test_check(log, xz_unpack_buffer(container, stream_size(), output, recording_callback) == -1,
             "damaged: result", 0);
  test_check(log, message_is("XZ-compressed data is corrupt") && heap_rewound(), "damaged: message",
             0);

  // The driver on a payload container: the stream and its size word behind
  // it, one byte past a word boundary.
  uint8_t* const payload = container + 1;
  memcpy(payload, test_stream, stream_size());
  const uint32_t size = static_cast<uint32_t>(plain_size());
  for (int i = 0; i < 4; ++i) {
    payload[stream_size() + i] = static_cast<uint8_t>(size >> (8 * i));
  }
  reset_table(payload, stream_size() + 4);
  heap_start = 0;
  heap_bound = 0;
  const uintptr_t heap_first = reinterpret_cast<uintptr_t>(heap);
  decompress_payload(output, heap_first, heap_first + sizeof heap, MACHINE_TYPE_NONE);
  test_check(log, output_is_plain() && heap_rewound(), "decompress_payload: output", 0);
  test_check(log,
             heap_start == heap_first && heap_bound == heap_first + sizeof heap &&
                 decompress_dest == reinterpret_cast<uintptr_t>(output) &&
                 machine_type == MACHINE_TYPE_NONE,
             "decompress_payload: words", 0);

  if (log.failures != 0) {
    test_print("decompress: failures: ");
    test_print_hex(log.failures);
    test_print("\n");
    return 1;
  }
  test_print("decompress: all passed\n");
  return 0;
}
