// Single-call decoder of the .xz format (LZMA2, optionally behind the ARM BCJ
// filter; integrity check none or CRC32).
//
// The caller owns both buffers. One call of xz_dec_run decodes one whole
// stream from in[in_pos, in_size) into out[out_pos, out_size); the output
// buffer is also the LZMA2 dictionary, so no dictionary is allocated. The
// decoder stops right after the stream footer: whatever follows the stream
// (stream padding, a size word, anything) is left unread.
//
// All memory comes from boot_heap_alloc and goes back through boot_heap_free
// (see xz_port.h).
#pragma once

#include <stddef.h>
#include <stdint.h>

extern "C" {

// Operation modes. Only XZ_SINGLE decodes; the others are accepted names so
// that callers written for a multi-call decoder still compile, and make
// xz_dec_init return NULL.
enum xz_mode {
  XZ_SINGLE = 0,
  XZ_PREALLOC = 1,
  XZ_DYNALLOC = 2,
};

// Results of xz_dec_run.
enum xz_ret {
  // Never returned in single-call mode: a call either finishes the stream or
  // fails.
  XZ_OK = 0,
  // The stream was decoded completely and every check matched. in_pos points
  // just past the stream footer, out_pos just past the last output byte.
  XZ_STREAM_END = 1,
  // Never returned: integrity checks other than none and CRC32 are reported
  // as XZ_OPTIONS_ERROR.
  XZ_UNSUPPORTED_CHECK = 2,
  // The decoder handed to xz_dec_run is NULL (xz_dec_init failed and the
  // caller went on anyway).
  XZ_MEM_ERROR = 3,
  // Never returned: single-call mode needs no dictionary of its own, so the
  // dictionary size limit does not apply.
  XZ_MEMLIMIT_ERROR = 4,
  // The input does not begin with the stream header magic FD 37 7A 58 5A 00.
  XZ_FORMAT_ERROR = 5,
  // The stream is well formed but uses something this decoder does not
  // implement: an integrity check other than none and CRC32, reserved stream
  // or block flags, a filter other than ARM BCJ and LZMA2 (or in another
  // order), filter properties of the wrong size, an LZMA2 dictionary size
  // above 4 GiB, non-zero block header padding.
  XZ_OPTIONS_ERROR = 6,
  // The stream is corrupt: a CRC32 or integrity check does not match, the
  // LZMA2 data is invalid (bad chunk sequence, a match reaching before the
  // start of the dictionary, a chunk whose sizes disagree with its data),
  // the sizes in a block header or the index disagree with the decoded
  // blocks, padding is not zero, or the input ends before the stream does.
  XZ_DATA_ERROR = 7,
  // The output does not fit in out[out_pos, out_size), or the xz_buf is
  // inconsistent (in_pos > in_size or out_pos > out_size).
  XZ_BUF_ERROR = 8,
};

// The caller's buffers. in[in_pos, in_size) is the input still to read,
// out[out_pos, out_size) the room left for output. xz_dec_run advances both
// positions. out_size may exceed what the address space allows ("no limit",
// e.g. 0xFFFFFFFF on a 32-bit target): the decoder then writes at most up to
// the top of the address space, and at most PTRDIFF_MAX bytes in one call.
struct xz_buf {
  const uint8_t* in;
  size_t in_pos;
  size_t in_size;
  uint8_t* out;
  size_t out_pos;
  size_t out_size;
};

struct xz_dec;

// Creates a decoder. dict_max is ignored in single-call mode (the output
// buffer is the dictionary). Returns NULL when an allocation fails (having
// released every block it took) or when the mode is not XZ_SINGLE.
struct xz_dec* xz_dec_init(enum xz_mode mode, uint32_t dict_max);

// Decodes one whole stream in one call (see enum xz_ret for the results).
// On any result other than XZ_STREAM_END the output may hold part of the
// data and the positions tell how far decoding got. The decoder may be used
// again for another stream.
enum xz_ret xz_dec_run(struct xz_dec* s, struct xz_buf* b);

// Releases every block of the decoder. NULL is ignored.
void xz_dec_end(struct xz_dec* s);

// Fills the CRC-32 table; call it once before the first xz_dec_run or
// xz_crc32. Entry i is i shifted right eight times, XOR-ed with the reflected
// polynomial 0xEDB88320 after each shift whose shifted-out bit was 1.
void xz_crc32_init(void);

// Continues a CRC-32 (the one of the .xz format) over buf[0, size); start
// with crc = 0.
uint32_t xz_crc32(const uint8_t* buf, size_t size, uint32_t crc);

}  // extern "C"
