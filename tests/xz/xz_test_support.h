// Shared by the XZ decoder tests: a tracking heap behind boot_heap_alloc and
// boot_heap_free, streams made by liblzma's encoder, a builder of hand-made
// streams, and decoding with both decoders into exact-size heap buffers (so
// that AddressSanitizer faults any access past either buffer).
#pragma once

#include <lzma.h>
#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

#include "lib/xz/xz.h"
#include "lib/xz/xz_ret_name.h"

namespace xz_test {

using Bytes = std::vector<uint8_t>;

// The heap the decoder gets in these tests. Allocations are counted from the
// last reset; refuse(n) makes the n-th one (1-based) fail. A free of a block
// that is not live (double free, foreign pointer, NULL) fails the running
// test at once.
namespace heap {
void reset();
void refuse(int nth);
int allocations();
size_t live_blocks();
size_t live_bytes();
size_t peak_bytes();
}  // namespace heap

// Data sets, made deterministically.
Bytes arm_code(size_t size);  // real ARM-state code (the build's payload file)
Bytes text(size_t size);
Bytes random_bytes(size_t size, uint32_t seed);

struct EncodeOptions {
  uint32_t preset = 6;
  bool extreme = false;
  uint32_t dict_size = 0;  // 0: the preset's
  int lc = -1, lp = -1, pb = -1;  // -1: the preset's
  lzma_match_finder mf = static_cast<lzma_match_finder>(0);  // 0: the preset's
  lzma_check check = LZMA_CHECK_CRC32;
  lzma_vli bcj = LZMA_VLI_UNKNOWN;  // e.g. LZMA_FILTER_ARM; unknown: none
  uint32_t bcj_start = 0;
  lzma_vli extra_filter = LZMA_VLI_UNKNOWN;  // e.g. LZMA_FILTER_DELTA before LZMA2
  uint64_t block_size = 0;  // 0: one block, header without size fields
};

// A stream made by liblzma: the streaming encoder for one block, the
// multi-threaded encoder (one thread) when block_size is set.
Bytes encode(const Bytes& data, const EncodeOptions& options);

// Raw LZMA2 data (chunks and the end byte) from liblzma's raw encoder.
Bytes encode_raw_lzma2(const Bytes& data, uint32_t preset, const Bytes* preset_dict = nullptr);

struct Decoded {
  xz_ret ret;
  size_t in_pos;
  size_t out_pos;
  Bytes out;  // out[0, out_pos)
};

// Decodes in with the project's decoder into a buffer of exactly out_size
// bytes; out_size_field is what the xz_buf says (out_size unless given).
Decoded decode(const Bytes& in, size_t out_size);
Decoded decode(const Bytes& in, size_t out_size, size_t out_size_field);

struct LzmaDecoded {
  lzma_ret ret;
  size_t in_pos;
  Bytes out;
};

// liblzma's single-call decoder, one stream, output limited to out_limit.
LzmaDecoded lzma_decode(const Bytes& in, size_t out_limit);

// Hand-made streams. A block's LZMA2 data is given raw; the builder adds the
// block header, padding and check, and the index and footer from the data
// it was given, unless a field below overrides it.
struct BlockPlan {
  Bytes lzma2;             // LZMA2 chunks including the end byte
  Bytes uncompressed;      // what the block decodes to (before BCJ encoding)
  bool sizes_in_header = false;
  bool arm_bcj = false;    // adds an ARM BCJ filter in front of LZMA2
  uint8_t dict_byte = 0x16;
  // Overrides for damaged streams.
  int64_t header_compressed = -1;    // compressed size field value
  int64_t header_uncompressed = -1;  // uncompressed size field value
  int64_t index_uncompressed = -1;   // uncompressed size in the index record
  int64_t index_unpadded = -1;       // unpadded size in the index record
  Bytes raw_filter_flags;            // when set, replaces the filter flags
  uint8_t filter_count_field = 0xFF; // when set, bits 0-1 of the block flags
  uint8_t extra_flags = 0;           // OR-ed into the block flags
  uint8_t header_padding_fill = 0;
  uint8_t block_padding_fill = 0;
  bool wrong_check = false;
};

struct StreamPlan {
  uint8_t check = 1;  // 0 none, 1 CRC32
  std::vector<BlockPlan> blocks;
  uint8_t header_flag0 = 0;
  int64_t index_count = -1;        // record count override
  int64_t backward_size = -1;      // footer field override (stored value)
  bool footer_flags_differ = false;
};

Bytes build_stream(const StreamPlan& plan);

// The CRC-32 the .xz format uses, from liblzma (an independent oracle).
uint32_t lzma_crc(const Bytes& data);
void put_le32(Bytes* b, uint32_t v);

}  // namespace xz_test
