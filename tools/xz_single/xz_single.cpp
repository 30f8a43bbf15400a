// xz-single IN OUT: decodes the .xz stream at the start of IN with the boot
// image's single-call decoder and writes the output to OUT.
//
// Exit status 0 when the stream decoded completely (XZ_STREAM_END); otherwise
// the xz_ret value, with its name on stderr (1 for a usage or file error).
// Bytes after the stream (a size word, padding, another stream) are ignored.
//
// The output buffer is allocated once, at the size the stream's index gives
// (the sum of its blocks' uncompressed sizes), and is not filled beforehand:
// the decoder writes every byte of it once. The index is found through the
// stream footer that follows it: the first place after the stream header
// where a footer, its backward size, the index there and the blocks before
// it all fit together is the stream's end. A file without one holds no
// complete stream; the decoder then runs with no output room, so that it
// names the fault it meets first (a wrong header, a damaged block header).
// Running out of room counts as damaged data: a whole stream fits the size
// its own index gives.
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

#include <vector>

#include "lib/xz/xz.h"
#include "lib/xz/xz_ret_name.h"
#include "tools/host_file.h"

extern "C" void* boot_heap_alloc(int32_t size) {
  return size < 0 ? nullptr : malloc(static_cast<size_t>(size));
}

extern "C" void boot_heap_free(void* p) { free(p); }

namespace {

constexpr size_t kStreamHeaderSize = 12;
constexpr size_t kStreamFooterSize = 12;

uint32_t le32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

// A variable-length integer of at most nine bytes (63 bits) from p, not
// reading at or past end.
bool read_vli(const uint8_t** p, const uint8_t* end, uint64_t* value) {
  uint64_t v = 0;
  for (unsigned i = 0; i < 9; ++i) {
    if (*p == end) {
      return false;
    }
    const uint8_t b = *(*p)++;
    v |= static_cast<uint64_t>(b & 0x7F) << (7 * i);
    if ((b & 0x80) == 0) {
      *value = v;
      return b != 0 || i == 0;
    }
  }
  return false;
}

// The total uncompressed size of the index that ends at in + footer, when a
// stream footer stands at in + footer and everything around it fits: its
// check, its flags (the stream header's), its backward size, the index's
// indicator, records and check, and the blocks' sizes adding up to the
// index's place.
bool index_total_at(const uint8_t* in, size_t footer, uint64_t* total) {
  const uint8_t* const f = in + footer;
  if (f[10] != 'Y' || f[11] != 'Z' || f[8] != in[6] || f[9] != in[7] ||
      xz_crc32(f + 4, 6, 0) != le32(f)) {
    return false;
  }
  const uint64_t index_size = (static_cast<uint64_t>(le32(f + 4)) + 1) * 4;
  if (index_size > footer - kStreamHeaderSize) {
    return false;
  }
  const uint8_t* const index = f - index_size;
  const uint8_t* const records_end = f - 4;  // the index's CRC-32 follows
  if (index[0] != 0 || xz_crc32(index, index_size - 4, 0) != le32(records_end)) {
    return false;
  }
  const uint8_t* p = index + 1;
  uint64_t count;
  if (!read_vli(&p, records_end, &count)) {
    return false;
  }
  uint64_t blocks = 0;
  uint64_t sum = 0;
  for (uint64_t i = 0; i < count; ++i) {
    uint64_t unpadded, uncompressed;
    if (!read_vli(&p, records_end, &unpadded) || !read_vli(&p, records_end, &uncompressed)) {
      return false;
    }
    blocks += (unpadded + 3) & ~uint64_t{3};
    sum += uncompressed;
    if (blocks > footer || sum < uncompressed) {
      return false;
    }
  }
  if (kStreamHeaderSize + blocks != static_cast<uint64_t>(index - in)) {
    return false;
  }
  *total = sum;
  return true;
}

// The output size of the stream at the start of in[0, size), from its index.
bool stream_output_size(const uint8_t* in, size_t size, uint64_t* total) {
  if (size < kStreamHeaderSize + kStreamFooterSize + 8) {
    return false;
  }
  // The smallest stream: header, an index of eight bytes, footer; footers
  // stand on multiples of four.
  for (size_t footer = kStreamHeaderSize + 8; footer + kStreamFooterSize <= size; footer += 4) {
    if (index_total_at(in, footer, total)) {
      return true;
    }
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: xz-single IN OUT\n");
    return 1;
  }
  std::vector<uint8_t> in;
  if (!read_file(argv[1], &in)) {
    fprintf(stderr, "xz-single: cannot read %s\n", argv[1]);
    return 1;
  }
  xz_crc32_init();
  uint64_t total = 0;
  stream_output_size(in.data(), in.size(), &total);
  if (total > SIZE_MAX - 1) {
    fprintf(stderr, "xz-single: %s\n", xz_ret_name(XZ_MEM_ERROR));
    return XZ_MEM_ERROR;
  }
  // One byte more than needed, so that an empty output still has a buffer.
  uint8_t* const out = static_cast<uint8_t*>(malloc(static_cast<size_t>(total) + 1));
  xz_dec* dec = out != nullptr ? xz_dec_init(XZ_SINGLE, 0) : nullptr;
  if (dec == nullptr) {
    free(out);
    fprintf(stderr, "xz-single: %s\n", xz_ret_name(XZ_MEM_ERROR));
    return XZ_MEM_ERROR;
  }
  xz_buf b{in.data(), 0, in.size(), out, 0, static_cast<size_t>(total)};
  xz_ret ret = xz_dec_run(dec, &b);
  xz_dec_end(dec);
  // More output than the index gives (or no index at all) means damaged data.
  if (ret == XZ_BUF_ERROR) {
    ret = XZ_DATA_ERROR;
  }
  if (ret != XZ_STREAM_END) {
    free(out);
    fprintf(stderr, "xz-single: %s\n", xz_ret_name(ret));
    return ret;
  }
  FILE* f = fopen(argv[2], "wb");
  const bool written = f != nullptr && fwrite(out, 1, b.out_pos, f) == b.out_pos;
  free(out);
  if (f == nullptr || fclose(f) != 0 || !written) {
    fprintf(stderr, "xz-single: cannot write %s\n", argv[2]);
    return 1;
  }
  return 0;
}
