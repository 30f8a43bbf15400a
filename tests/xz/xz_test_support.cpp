/*
 * Gives the XZ decoder tests an accounting heap, repeatable input data, streams to decode and two
 * decoders to run on them. The decoder's requests arrive at boot_heap_alloc and boot_heap_free,
 * which share one map and its counters with the accessors in heap; these figures run on from
 * decode to decode until reset(). Streams come from liblzma's encoders or, field by field, from
 * build_stream, whose plan can damage single fields. decode() expects an empty heap once the
 * decoder has ended, so a caller must hold no heap blocks of its own.
 */
#include "tests/xz/xz_test_support.h"

#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <map>
#include <memory>

namespace xz_test {
namespace heap {
namespace {
std::map<void*, size_t> live;
int count = 0;
// Number of the request to refuse; 0 refuses none, because count is at least 1 when the two are
// compared.
int refused = 0;
size_t bytes = 0;
size_t peak = 0;
}  // namespace

// Frees what a failed test left behind before the map forgets it, and cancels a pending refusal.
void reset() {
  for (auto& block : live) {
    free(block.first);
  }
  live.clear();
  count = 0;
  refused = 0;
  bytes = 0;
  peak = 0;
}
// Counts from the last reset, not from this call: after three allocations refuse(4) hits the next
// one, while refuse(2) comes too late.
void refuse(int nth) { refused = nth; }
int allocations() { return count; }
size_t live_blocks() { return live.size(); }
size_t live_bytes() { return bytes; }
size_t peak_bytes() { return peak; }
}  // namespace heap
}  // namespace xz_test

using namespace xz_test;

extern "C" void* boot_heap_alloc(int32_t size) {
  if (size < 0) {
    return nullptr;
  }
  // A refused request is counted too, so a retry gets the next number and is not refused again.
  ++heap::count;
  if (heap::count == heap::refused) {
    return nullptr;
  }
  // malloc(0) may return null, which would look like exhaustion; the accounting still records 0
  // bytes.
  void* p = malloc(size == 0 ? 1 : static_cast<size_t>(size));
  heap::live[p] = static_cast<size_t>(size);
  heap::bytes += static_cast<size_t>(size);
  if (heap::bytes > heap::peak) {
    heap::peak = heap::bytes;
  }
  return p;
}

extern "C" void boot_heap_free(void* p) {
  auto it = heap::live.find(p);
  if (it == heap::live.end()) {
    ADD_FAILURE() << "boot_heap_free of a block that is not live (double free or foreign pointer): "
                  << p;
    // Without this return, free() would get the bad pointer and could end the process before the
    // failure is reported.
    return;
  }
  // The size has to be read before erase() invalidates the iterator.
  heap::bytes -= it->second;
  heap::live.erase(it);
  free(p);
}

namespace xz_test {

Bytes arm_code(size_t size) {
  // Filled from the file on first use; later calls copy a prefix of it.
  static Bytes payload;
  if (payload.empty()) {
    FILE* f = fopen(XZ_TEST_ARM_PAYLOAD, "rb");
    if (f == nullptr) {
      ADD_FAILURE() << "cannot open " << XZ_TEST_ARM_PAYLOAD;
      return Bytes(size);
    }
    uint8_t chunk[1 << 16];
    size_t n;
    while ((n = fread(chunk, 1, sizeof chunk, f)) > 0) {
      payload.insert(payload.end(), chunk, chunk + n);
    }
    fclose(f);
  }
  if (size > payload.size()) {
    ADD_FAILURE() << "ARM payload has only " << payload.size() << " bytes";
    size = payload.size();
  }
  return Bytes(payload.begin(), payload.begin() + static_cast<ptrdiff_t>(size));
}

Bytes text(size_t size) {
  static const char* const words[] = {
      "the ",    "kernel ",  "image ",  "is ",     "decompressed ", "to ",    "its ",
      "address ", "and ",    "entered ", "with ",  "r0 ",           "= ",     "0, ",
      "machine ", "type ",   "boot ",    "data.\n", "memory ",      "cache ", "table "};
  Bytes out;
  uint32_t x = 12345;
  while (out.size() < size) {
    x = x * 1103515245u + 12345u;
    // The word is picked with bits 16 and up, since the low bits of such a generator repeat after
    // short periods.
    const char* w = words[(x >> 16) % (sizeof words / sizeof words[0])];
    out.insert(out.end(), w, w + strlen(w));
  }
  out.resize(size);
  return out;
}

Bytes random_bytes(size_t size, uint32_t seed) {
  Bytes out(size);
  // An xorshift state of 0 would stay 0, so the lowest bit is forced on; seeds 6 and 7 therefore
  // give the same bytes.
  uint32_t x = seed | 1;
  for (auto& b : out) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    b = static_cast<uint8_t>(x >> 11);
  }
  return out;
}

namespace {

Bytes run_encoder(lzma_stream* strm, const Bytes& data) {
  // The extra 64 KiB keeps the buffer non-empty for empty input, so that doubling it below makes
  // progress.
  Bytes out(data.size() + data.size() / 2 + 65536);
  strm->next_in = data.data();
  strm->avail_in = data.size();
  strm->next_out = out.data();
  strm->avail_out = out.size();
  for (;;) {
    const lzma_ret ret = lzma_code(strm, LZMA_FINISH);
    if (ret == LZMA_STREAM_END) {
      break;
    }
    if (ret != LZMA_OK) {
      ADD_FAILURE() << "liblzma encoder failed: " << ret;
      break;
    }
    if (strm->avail_out == 0) {
      const size_t used = out.size();
      out.resize(used * 2);
      // resize() may move the buffer, so next_out is rebuilt from its new start.
      strm->next_out = out.data() + used;
      strm->avail_out = out.size() - used;
    }
  }
  out.resize(strm->total_out);
  lzma_end(strm);
  return out;
}

}  // namespace

Bytes encode(const Bytes& data, const EncodeOptions& o) {
  lzma_options_lzma lz;
  if (lzma_lzma_preset(&lz, o.preset | (o.extreme ? LZMA_PRESET_EXTREME : 0))) {
    ADD_FAILURE() << "bad preset";
  }
  if (o.dict_size != 0) lz.dict_size = o.dict_size;
  if (o.lc >= 0) lz.lc = static_cast<uint32_t>(o.lc);
  if (o.lp >= 0) lz.lp = static_cast<uint32_t>(o.lp);
  if (o.pb >= 0) lz.pb = static_cast<uint32_t>(o.pb);
  if (o.mf != 0) lz.mf = o.mf;
  lzma_options_bcj bcj{o.bcj_start};
  lzma_options_delta delta{};
  delta.type = LZMA_DELTA_TYPE_BYTE;
  delta.dist = 4;
  lzma_filter filters[4];
  int n = 0;
  // Filters stand in encoding order with LZMA2 last. Delta, BCJ, LZMA2 and the end mark fill all
  // four entries.
  if (o.extra_filter != LZMA_VLI_UNKNOWN) {
    filters[n++] = {o.extra_filter, o.extra_filter == LZMA_FILTER_DELTA ? &delta : nullptr};
  }
  if (o.bcj != LZMA_VLI_UNKNOWN) {
    filters[n++] = {o.bcj, &bcj};
  }
  filters[n++] = {LZMA_FILTER_LZMA2, &lz};
  filters[n] = {LZMA_VLI_UNKNOWN, nullptr};

  lzma_stream strm = LZMA_STREAM_INIT;
  lzma_ret ret;
  if (o.block_size == 0) {
    ret = lzma_stream_encoder(&strm, filters, o.check);
  } else {
    lzma_mt mt{};
    mt.threads = 1;
    mt.block_size = o.block_size;
    mt.filters = filters;
    mt.check = o.check;
    ret = lzma_stream_encoder_mt(&strm, &mt);
  }
  if (ret != LZMA_OK) {
    ADD_FAILURE() << "liblzma encoder setup failed: " << ret;
    return {};
  }
  return run_encoder(&strm, data);
}

Bytes encode_raw_lzma2(const Bytes& data, uint32_t preset, const Bytes* preset_dict) {
  lzma_options_lzma lz;
  lzma_lzma_preset(&lz, preset);
  // Raw data does not record its dictionary size, so whoever wraps it must declare at least this 1
  // MiB; BlockPlan's default dict_byte 0x16 declares 8 MiB.
  lz.dict_size = 1 << 20;
  if (preset_dict != nullptr) {
    lz.preset_dict = preset_dict->data();
    lz.preset_dict_size = static_cast<uint32_t>(preset_dict->size());
  }
  lzma_filter filters[2] = {{LZMA_FILTER_LZMA2, &lz}, {LZMA_VLI_UNKNOWN, nullptr}};
  lzma_stream strm = LZMA_STREAM_INIT;
  if (lzma_raw_encoder(&strm, filters) != LZMA_OK) {
    ADD_FAILURE() << "liblzma raw encoder setup failed";
    return {};
  }
  return run_encoder(&strm, data);
}

Decoded decode(const Bytes& in, size_t out_size) { return decode(in, out_size, out_size); }

Decoded decode(const Bytes& in, size_t out_size, size_t out_size_field) {
  // Exact-size heap copies: one byte past either end is a fault.
  std::unique_ptr<uint8_t[]> in_copy(new uint8_t[in.size()]);
  if (!in.empty()) memcpy(in_copy.get(), in.data(), in.size());
  std::unique_ptr<uint8_t[]> out(new uint8_t[out_size]);
  xz_crc32_init();
  xz_dec* s = xz_dec_init(XZ_SINGLE, 0);
  EXPECT_NE(s, nullptr);
  if (s == nullptr) {
    return {XZ_MEM_ERROR, 0, 0, {}};
  }
  xz_buf b{in_copy.get(), 0, in.size(), out.get(), 0, out_size_field};
  const xz_ret ret = xz_dec_run(s, &b);
  xz_dec_end(s);
  EXPECT_EQ(heap::live_blocks(), 0u) << "the decoder did not release its blocks";
  EXPECT_LE(b.in_pos, in.size());
  EXPECT_LE(b.out_pos, out_size);
  // The copy is limited to the real buffer, so an out_pos beyond it is reported above and not read
  // past here.
  Decoded d{ret, b.in_pos, b.out_pos, Bytes(out.get(), out.get() + std::min(b.out_pos, out_size))};
  return d;
}

LzmaDecoded lzma_decode(const Bytes& in, size_t out_limit) {
  Bytes out(out_limit);
  uint64_t memlimit = uint64_t{512} << 20;
  size_t in_pos = 0, out_pos = 0;
  const lzma_ret ret = lzma_stream_buffer_decode(&memlimit, 0, nullptr, in.data(), &in_pos,
                                                 in.size(), out.data(), &out_pos, out.size());
  // After a failure this leaves out empty, because liblzma moves the positions only on success.
  out.resize(out_pos);
  return {ret, in_pos, out};
}

uint32_t lzma_crc(const Bytes& data) { return lzma_crc32(data.data(), data.size(), 0); }

void put_le32(Bytes* b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b->push_back(static_cast<uint8_t>(v >> (8 * i)));
}

namespace {

// Seven bits per byte, lowest first, with the top bit set on all but the last byte: 300 becomes AC
// 02.
void put_vli(Bytes* b, uint64_t v) {
  while (v >= 0x80) {
    b->push_back(static_cast<uint8_t>(v | 0x80));
    v >>= 7;
  }
  b->push_back(static_cast<uint8_t>(v));
}

// The length is passed separately because padding is measured from the start of a block, not of
// the buffer.
void pad4(Bytes* b, size_t counted, uint8_t fill) {
  while (counted % 4 != 0) {
    b->push_back(fill);
    ++counted;
  }
}

}  // namespace

Bytes build_stream(const StreamPlan& plan) {
  Bytes s = {0xFD, 0x37, 0x7A, 0x58, 0x5A, 0x00, plan.header_flag0, plan.check};
  // The header's CRC covers the two flag bytes but not the magic in front of them.
  put_le32(&s, lzma_crc(Bytes{plan.header_flag0, plan.check}));
  const size_t check_size = plan.check == 1 ? 4 : 0;

  Bytes index = {0x00};
  put_vli(&index, plan.index_count >= 0 ? static_cast<uint64_t>(plan.index_count)
                                        : plan.blocks.size());
  for (const BlockPlan& blk : plan.blocks) {
    Bytes h = {0};
    uint8_t flags = blk.arm_bcj ? 0x01 : 0x00;
    if (blk.filter_count_field != 0xFF) flags = blk.filter_count_field;
    if (blk.sizes_in_header) flags |= 0xC0;
    flags |= blk.extra_flags;
    h.push_back(flags);
    if (blk.sizes_in_header) {
      put_vli(&h, blk.header_compressed >= 0 ? static_cast<uint64_t>(blk.header_compressed)
                                             : blk.lzma2.size());
      put_vli(&h, blk.header_uncompressed >= 0 ? static_cast<uint64_t>(blk.header_uncompressed)
                                               : blk.uncompressed.size());
    }
    if (!blk.raw_filter_flags.empty()) {
      h.insert(h.end(), blk.raw_filter_flags.begin(), blk.raw_filter_flags.end());
    } else {
      if (blk.arm_bcj) {
        h.push_back(0x07);
        h.push_back(0x00);
      }
      h.push_back(0x21);
      h.push_back(0x01);
      h.push_back(blk.dict_byte);
    }
    pad4(&h, h.size() + 4, blk.header_padding_fill);
    // The size byte counts the CRC that is still to come and must be set before that CRC is
    // computed. With default fields, 5 bytes are padded to 8, and (8 + 4) / 4 - 1 gives 2.
    h[0] = static_cast<uint8_t>((h.size() + 4) / 4 - 1);
    put_le32(&h, lzma_crc(h));
    s.insert(s.end(), h.begin(), h.end());
    s.insert(s.end(), blk.lzma2.begin(), blk.lzma2.end());
    // By now h includes its CRC: a 12-byte header and 30 bytes of data take 2 bytes of padding.
    pad4(&s, h.size() + blk.lzma2.size(), blk.block_padding_fill);
    if (check_size != 0) {
      put_le32(&s, lzma_crc(blk.uncompressed) ^ (blk.wrong_check ? 1u : 0u));
    }
    // The index records the size without block padding, unlike the space the block takes in the
    // stream.
    const uint64_t unpadded = h.size() + blk.lzma2.size() + check_size;
    put_vli(&index, blk.index_unpadded >= 0 ? static_cast<uint64_t>(blk.index_unpadded) : unpadded);
    put_vli(&index, blk.index_uncompressed >= 0 ? static_cast<uint64_t>(blk.index_uncompressed)
                                                : blk.uncompressed.size());
  }
  pad4(&index, index.size(), 0);
  put_le32(&index, lzma_crc(index));
  s.insert(s.end(), index.begin(), index.end());

  Bytes footer;
  // index already includes its CRC here: 8 bytes are stored as 8 / 4 - 1 = 1.
  const uint32_t backward = plan.backward_size >= 0 ? static_cast<uint32_t>(plan.backward_size)
                                                    : static_cast<uint32_t>(index.size() / 4 - 1);
  put_le32(&footer, backward);
  footer.push_back(plan.header_flag0);
  footer.push_back(static_cast<uint8_t>(plan.check ^ (plan.footer_flags_differ ? 1 : 0)));
  Bytes crc;
  // The footer's CRC precedes the fields it covers, so these are built first and appended after
  // it.
  put_le32(&crc, lzma_crc(footer));
  s.insert(s.end(), crc.begin(), crc.end());
  s.insert(s.end(), footer.begin(), footer.end());
  s.push_back('Y');
  s.push_back('Z');
  return s;
}


}  // namespace xz_test
