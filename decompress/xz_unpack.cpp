// Single-call XZ decoding from memory to memory (see decompress.h).
//
// The decoder runs in single-call mode: the output buffer is its dictionary,
// so it needs only its three fixed state blocks from the bump heap, and the
// kernel is written once, in place.
#include "decompress/decompress.h"

#include "lib/xz/xz.h"

namespace {

// No output limit: the caller has made room for whatever the stream holds.
constexpr size_t unlimited_output = 0xFFFFFFFFu;

// The message for a failed run. Every result but XZ_STREAM_END is a failure.
const char* failure_message(enum xz_ret result) {
  switch (result) {
    case XZ_MEM_ERROR:
      return "XZ decompressor ran out of memory";
    case XZ_FORMAT_ERROR:
      return "Input is not in the XZ format (wrong magic bytes)";
    case XZ_OPTIONS_ERROR:
      return "Input was encoded with settings that are not supported by this XZ decoder";
    case XZ_DATA_ERROR:
    case XZ_BUF_ERROR:
      return "XZ-compressed data is corrupt";
    default:
      // XZ_OK, XZ_UNSUPPORTED_CHECK and XZ_MEMLIMIT_ERROR cannot come out of
      // a single-call run that works as it should; nor can any other value.
      return "Bug in the XZ decompressor";
  }
}

int fail(boot_error_callback error, const char* message) {
  if (error != nullptr) {
    error(message);
  }
  return -1;
}

}  // namespace

extern "C" int xz_unpack_buffer(const uint8_t* input, size_t input_size, uint8_t* output,
                                boot_error_callback error) {
  return xz_unpack_buffer_bounded(input, input_size, output, unlimited_output, error);
}

extern "C" int xz_unpack_buffer_bounded(const uint8_t* input, size_t input_size, uint8_t* output,
                                        size_t output_size, boot_error_callback error) {
  // Rebuilt on every call: the table lives in bss and the image carries none.
  xz_crc32_init();

  if (input == nullptr) {
    // Nothing to decode and nothing that may be read: report the input as
    // unusable without creating the decoder.
    return fail(error, "XZ-compressed data is corrupt");
  }

  struct xz_dec* decoder = xz_dec_init(XZ_SINGLE, 0);
  if (decoder == nullptr) {
    // xz_dec_init has already released whatever it took.
    return fail(error, "XZ decompressor ran out of memory");
  }

  struct xz_buf buffer;
  buffer.in = input;
  buffer.in_pos = 0;
  buffer.in_size = input_size;
  buffer.out = output;
  buffer.out_pos = 0;
  buffer.out_size = output_size;

  // One run decodes the whole stream or fails.
  const enum xz_ret result = xz_dec_run(decoder, &buffer);
  // Released before the result is looked at, so the heap is rewound whatever
  // the outcome (and before an error callback that never returns).
  xz_dec_end(decoder);

  if (result == XZ_STREAM_END) {
    return 0;
  }
  return fail(error, failure_message(result));
}
