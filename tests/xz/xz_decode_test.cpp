// Well-formed streams: the decoder against liblzma and the original data, over
// the encoder settings a payload may use; unsupported settings; the API's
// edges; the heap the decoder leaves behind.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "tests/xz/xz_test_support.h"

namespace xz_test {
namespace {

// Feeds valid streams to the decoder and drives its API directly. For each DiffCase the data is
// made and encoded, liblzma confirms the stream, and then this decoder must give the same bytes.
// The unsupported settings go the same way but must end in XZ_OPTIONS_ERROR. The XzApi tests call
// xz_crc32_init, xz_dec_init, xz_dec_run and xz_dec_end themselves to cover positions, bad
// arguments and refused allocations. Tests on this fixture start from a reset heap and must leave
// no block on it.
class XzHeapCheck : public ::testing::Test {
 protected:
  void SetUp() override { heap::reset(); }
  void TearDown() override {
    EXPECT_EQ(heap::live_blocks(), 0u) << "blocks left on the heap";
    heap::reset();
  }
};

// The data is a function so that megabytes of input are made only while their test runs. The
// options are plain values, built when the table is initialised.
struct DiffCase {
  const char* name;
  std::function<Bytes()> data;
  EncodeOptions options;
};

EncodeOptions preset(uint32_t p, bool extreme = false) {
  EncodeOptions o;
  o.preset = p;
  o.extreme = extreme;
  return o;
}

// Works on its own copy, so calls can be nested, as in with(arm(preset(6)), ...), and the change
// is applied last and wins over the preset.
EncodeOptions with(EncodeOptions o, const std::function<void(EncodeOptions&)>& change) {
  change(o);
  return o;
}

EncodeOptions arm(EncodeOptions o) {
  o.bcj = LZMA_FILTER_ARM;
  return o;
}

// Incompressible stretches between compressible ones: the encoder switches
// between LZMA chunks and uncompressed chunks (and resets the LZMA state
// after each uncompressed one).
Bytes mixed() {
  // The parts add up to 810000 bytes. With the 200000-byte blocks of mixed_chunk_kinds_blocks that
  // makes five blocks, whose borders fall inside the parts and not between them.
  Bytes d = random_bytes(150000, 7);
  const Bytes a = arm_code(300000);
  d.insert(d.end(), a.begin(), a.end());
  const Bytes r = random_bytes(90000, 9);
  d.insert(d.end(), r.begin(), r.end());
  d.insert(d.end(), 200000, 0);
  const Bytes t = text(70000);
  d.insert(d.end(), t.begin(), t.end());
  return d;
}

// text_blocks_777 cuts 10000 bytes into 13 blocks, twelve of 777 and a last one of 676, so block
// starts are not aligned in the output. The 4 KiB dictionary is far smaller than its 256 KiB of
// data. In one_byte_arm the input is shorter than the four-byte instruction the ARM filter works
// on. LZMA2 allows lc + lp up to 4, and most of the lc/lp/pb rows sit exactly on that limit.
const DiffCase kDiffCases[] = {
    {"empty", [] { return Bytes(); }, preset(6)},
    {"empty_check_none", [] { return Bytes(); }, with(preset(6), [](EncodeOptions& o) { o.check = LZMA_CHECK_NONE; })},
    {"one_byte", [] { return Bytes{0x42}; }, preset(6)},
    {"one_byte_arm", [] { return Bytes{0xEB}; }, arm(preset(6))},
    {"text_preset0", [] { return text(20000); }, preset(0)},
    {"text_preset1", [] { return text(20000); }, preset(1)},
    {"text_preset2", [] { return text(20000); }, preset(2)},
    {"text_preset3", [] { return text(20000); }, preset(3)},
    {"text_preset4", [] { return text(20000); }, preset(4)},
    {"text_preset5", [] { return text(20000); }, preset(5)},
    {"text_preset6", [] { return text(20000); }, preset(6)},
    {"text_preset7", [] { return text(20000); }, preset(7)},
    {"text_preset8", [] { return text(20000); }, preset(8)},
    {"text_preset9", [] { return text(20000); }, preset(9)},
    {"text_preset9e", [] { return text(20000); }, preset(9, true)},
    {"text_check_none", [] { return text(20000); }, with(preset(6), [](EncodeOptions& o) { o.check = LZMA_CHECK_NONE; })},
    {"arm256k_preset0_arm", [] { return arm_code(256 << 10); }, arm(preset(0))},
    {"arm256k_preset3e_arm", [] { return arm_code(256 << 10); }, arm(preset(3, true))},
    {"arm256k_preset6_arm", [] { return arm_code(256 << 10); }, arm(preset(6))},
    {"arm256k_preset9e_arm", [] { return arm_code(256 << 10); }, arm(preset(9, true))},
    {"arm256k_preset6", [] { return arm_code(256 << 10); }, preset(6)},
    {"arm256k_arm_start_offset", [] { return arm_code(256 << 10); }, with(arm(preset(6)), [](EncodeOptions& o) { o.bcj_start = 0x10000; })},
    {"arm4m_payload_settings", [] { return arm_code(4 << 20); }, with(arm(preset(9, true)), [](EncodeOptions& o) { o.dict_size = 32u << 20; })},
    {"arm4m_preset6_check_none", [] { return arm_code(4 << 20); }, with(preset(6), [](EncodeOptions& o) { o.check = LZMA_CHECK_NONE; })},
    {"arm4m_blocks_1m_arm", [] { return arm_code(4 << 20); }, with(arm(preset(1)), [](EncodeOptions& o) { o.block_size = 1 << 20; })},
    {"text_blocks_777", [] { return text(10000); }, with(preset(6), [](EncodeOptions& o) { o.block_size = 777; })},
    {"arm256k_dict_4k", [] { return arm_code(256 << 10); }, with(arm(preset(6)), [](EncodeOptions& o) { o.dict_size = 4096; })},
    {"arm256k_dict_64k", [] { return arm_code(256 << 10); }, with(preset(6), [](EncodeOptions& o) { o.dict_size = 64 << 10; })},
    {"arm1m_dict_64m", [] { return arm_code(1 << 20); }, with(arm(preset(1)), [](EncodeOptions& o) { o.dict_size = 64u << 20; })},
    {"random_uncompressed_chunks", [] { return random_bytes(300000, 3); }, preset(6)},
    {"random_uncompressed_chunks_arm", [] { return random_bytes(300000, 5); }, arm(preset(6))},
    {"mixed_chunk_kinds", mixed, preset(6)},
    {"mixed_chunk_kinds_blocks", mixed, with(preset(2), [](EncodeOptions& o) { o.block_size = 200000; })},
    {"zeros", [] { return Bytes(1 << 20, 0); }, preset(6)},
    {"lc0_lp4_pb4", [] { return arm_code(256 << 10); }, with(arm(preset(6)), [](EncodeOptions& o) { o.lc = 0; o.lp = 4; o.pb = 4; })},
    {"lc4_lp0_pb0", [] { return arm_code(256 << 10); }, with(preset(6), [](EncodeOptions& o) { o.lc = 4; o.lp = 0; o.pb = 0; })},
    {"lc1_lp3_pb2", [] { return text(60000); }, with(preset(6), [](EncodeOptions& o) { o.lc = 1; o.lp = 3; o.pb = 2; })},
    {"lc2_lp2_pb1", [] { return arm_code(100000); }, with(arm(preset(6)), [](EncodeOptions& o) { o.lc = 2; o.lp = 2; o.pb = 1; })},
    {"lc0_lp0_pb0", [] { return arm_code(100000); }, with(preset(6), [](EncodeOptions& o) { o.lc = 0; o.lp = 0; o.pb = 0; })},
    {"lc3_lp1_pb4", [] { return text(60000); }, with(preset(9, true), [](EncodeOptions& o) { o.lc = 3; o.lp = 1; o.pb = 4; })},
};

// Test names show the case name, not the bytes of the record.
void PrintTo(const DiffCase& c, std::ostream* os) { *os << c.name; }

class XzDiff : public XzHeapCheck, public ::testing::WithParamInterface<DiffCase> {};

TEST_P(XzDiff, MatchesLiblzmaAndTheOriginal) {
  const Bytes data = GetParam().data();
  const Bytes stream = encode(data, GetParam().options);
  // Even empty data makes a stream of at least 32 bytes: 12 of header, 8 of index and 12 of
  // footer.
  ASSERT_FALSE(stream.empty());

  // liblzma goes first, so that a fault in the encoding step stops the test here and is not blamed
  // on the decoder.
  const LzmaDecoded theirs = lzma_decode(stream, data.size());
  ASSERT_EQ(theirs.ret, LZMA_OK);
  ASSERT_EQ(theirs.out, data);

  // Exact output size, and "no limit" (the largest size) over the same
  // exact buffer: both decode everything and write nothing beyond it.
  for (size_t field : {data.size(), SIZE_MAX}) {
    const Decoded ours = decode(stream, data.size(), field);
    ASSERT_EQ(ours.ret, XZ_STREAM_END) << xz_ret_name(ours.ret);
    // Using up the whole input shows that the index and footer were read, not just the blocks.
    EXPECT_EQ(ours.in_pos, stream.size());
    EXPECT_EQ(ours.out_pos, data.size());
    EXPECT_TRUE(ours.out == data) << "output differs from the original";
  }
}

INSTANTIATE_TEST_SUITE_P(Streams, XzDiff, ::testing::ValuesIn(kDiffCases),
                         [](const ::testing::TestParamInfo<DiffCase>& info) {
                           return std::string(info.param.name);
                         });

// Settings that are valid .xz but not supported here.
struct UnsupportedCase {
  const char* name;
  EncodeOptions options;
};

// Each row changes one setting from what is supported: the check, the BCJ filter or an additional
// delta filter. The last one puts delta next to the supported ARM filter, so finding a known
// filter in the chain must not be enough.
const UnsupportedCase kUnsupported[] = {
    {"crc64", with(preset(1), [](EncodeOptions& o) { o.check = LZMA_CHECK_CRC64; })},
    {"sha256", with(preset(1), [](EncodeOptions& o) { o.check = LZMA_CHECK_SHA256; })},
    {"x86_bcj", with(preset(1), [](EncodeOptions& o) { o.bcj = LZMA_FILTER_X86; })},
    {"armthumb_bcj", with(preset(1), [](EncodeOptions& o) { o.bcj = LZMA_FILTER_ARMTHUMB; })},
    {"powerpc_bcj", with(preset(1), [](EncodeOptions& o) { o.bcj = LZMA_FILTER_POWERPC; })},
    {"delta", with(preset(1), [](EncodeOptions& o) { o.extra_filter = LZMA_FILTER_DELTA; })},
    {"delta_then_arm", with(arm(preset(1)), [](EncodeOptions& o) { o.extra_filter = LZMA_FILTER_DELTA; })},
};

void PrintTo(const UnsupportedCase& c, std::ostream* os) { *os << c.name; }

class XzUnsupported : public XzHeapCheck, public ::testing::WithParamInterface<UnsupportedCase> {};

TEST_P(XzUnsupported, IsAnOptionsError) {
  const Bytes data = arm_code(20000);
  const Bytes stream = encode(data, GetParam().options);
  // Shows that the stream is valid, so the error below means a missing feature and not damage.
  ASSERT_EQ(lzma_decode(stream, data.size()).ret, LZMA_OK);
  const Decoded ours = decode(stream, data.size());
  EXPECT_EQ(ours.ret, XZ_OPTIONS_ERROR) << xz_ret_name(ours.ret);
}

INSTANTIATE_TEST_SUITE_P(Streams, XzUnsupported, ::testing::ValuesIn(kUnsupported),
                         [](const ::testing::TestParamInfo<UnsupportedCase>& info) {
                           return std::string(info.param.name);
                         });

using XzApi = XzHeapCheck;

TEST_F(XzApi, StopsAtTheFooterAndLeavesWhatFollows) {
  const Bytes data = arm_code(50000);
  const Bytes stream = encode(data, arm(preset(6)));
  // 0x0000C350 little-endian is 50000, the length of the data above, like a size word stored after
  // a payload.
  const Bytes size_word = {0x50, 0xC3, 0x00, 0x00};
  const Bytes other = encode(text(100), preset(0));
  // Zeros could pass for stream padding and the last trailer is a complete stream. Neither may be
  // consumed, since decoding ends with the first footer.
  for (const Bytes& trailer : {size_word, Bytes(8, 0), Bytes{0xFF}, other}) {
    Bytes in = stream;
    in.insert(in.end(), trailer.begin(), trailer.end());
    const Decoded d = decode(in, data.size());
    ASSERT_EQ(d.ret, XZ_STREAM_END) << xz_ret_name(d.ret);
    EXPECT_EQ(d.in_pos, stream.size());
    EXPECT_TRUE(d.out == data);
  }
}

TEST_F(XzApi, StartsAtTheGivenPositions) {
  const Bytes data = text(3000);
  const Bytes stream = encode(data, preset(6));
  // Five bytes before the stream and seven before the output hold filler that the decoder must
  // skip and leave alone.
  Bytes in(5, 0xAA);
  in.insert(in.end(), stream.begin(), stream.end());
  Bytes out(7 + data.size(), 0x55);
  xz_crc32_init();
  xz_dec* s = xz_dec_init(XZ_SINGLE, 0);
  ASSERT_NE(s, nullptr);
  // Sizes count from the start of the buffer, not from the position: in_size is 5 plus the stream
  // length and out_size is 7 plus the data length.
  xz_buf b{in.data(), 5, in.size(), out.data(), 7, out.size()};
  EXPECT_EQ(xz_dec_run(s, &b), XZ_STREAM_END);
  EXPECT_EQ(b.in_pos, in.size());
  EXPECT_EQ(b.out_pos, out.size());
  // The filler in front of out_pos must be intact.
  EXPECT_EQ(Bytes(out.begin(), out.begin() + 7), Bytes(7, 0x55));
  EXPECT_EQ(Bytes(out.begin() + 7, out.end()), data);

  // The same decoder decodes the next stream too.
  const Bytes data2 = arm_code(40000);
  const Bytes stream2 = encode(data2, arm(preset(9, true)));
  Bytes out2(data2.size());
  // The second run gets a new xz_buf but no reset call, so nothing of the first stream may linger
  // in the decoder. Filter and preset differ on purpose from the first.
  xz_buf b2{stream2.data(), 0, stream2.size(), out2.data(), 0, out2.size()};
  EXPECT_EQ(xz_dec_run(s, &b2), XZ_STREAM_END);
  EXPECT_EQ(out2, data2);
  xz_dec_end(s);
}

TEST_F(XzApi, InconsistentArguments) {
  xz_crc32_init();
  // Only XZ_SINGLE is supported. The other modes must return null and leave nothing allocated.
  EXPECT_EQ(xz_dec_init(XZ_PREALLOC, 1 << 20), nullptr);
  EXPECT_EQ(xz_dec_init(XZ_DYNALLOC, 1 << 20), nullptr);
  EXPECT_EQ(heap::live_blocks(), 0u);

  const Bytes stream = encode(text(100), preset(0));
  Bytes out(100);
  xz_buf b{stream.data(), 0, stream.size(), out.data(), 0, out.size()};
  // A caller may hand the result of a failed xz_dec_init straight to xz_dec_run and gets the
  // memory error there.
  EXPECT_EQ(xz_dec_run(nullptr, &b), XZ_MEM_ERROR);

  xz_dec* s = xz_dec_init(XZ_SINGLE, 0);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(xz_dec_run(s, nullptr), XZ_BUF_ERROR);
  // A position one past the size is refused as a bad argument, before any input is read. The
  // output gets the same test below, with 101 of 100.
  xz_buf bad_in{stream.data(), stream.size() + 1, stream.size(), out.data(), 0, out.size()};
  EXPECT_EQ(xz_dec_run(s, &bad_in), XZ_BUF_ERROR);
  xz_buf bad_out{stream.data(), 0, stream.size(), out.data(), 101, out.size()};
  EXPECT_EQ(xz_dec_run(s, &bad_out), XZ_BUF_ERROR);
  // A null pointer with size 0 is a consistent argument, so this is judged as a stream that ends
  // too early and not as a bad buffer.
  xz_buf empty{nullptr, 0, 0, out.data(), 0, out.size()};
  EXPECT_EQ(xz_dec_run(s, &empty), XZ_DATA_ERROR);
  xz_dec_end(s);
  xz_dec_end(nullptr);
}

TEST_F(XzApi, RefusedAllocationsAreReleased) {
  xz_crc32_init();
  xz_dec* s = xz_dec_init(XZ_SINGLE, 0);
  ASSERT_NE(s, nullptr);
  // Both numbers are read while the decoder is alive, since xz_dec_end gives the bytes back. The
  // count goes back to the reset in SetUp, so it covers xz_dec_init alone.
  const int needed = heap::allocations();
  const size_t bytes = heap::live_bytes();
  xz_dec_end(s);
  EXPECT_GE(needed, 1);
  // Well inside the image's 64 KiB heap.
  EXPECT_LE(bytes, 32u << 10);
  RecordProperty("decoder_heap_bytes", std::to_string(bytes));

  for (int nth = 1; nth <= needed; ++nth) {
    // The reset comes first, so that nth counts from the first allocation of the next xz_dec_init.
    // Refusing each one in turn covers every point at which it can fail halfway, where it has to
    // release the blocks it already holds.
    heap::reset();
    heap::refuse(nth);
    EXPECT_EQ(xz_dec_init(XZ_SINGLE, 0), nullptr) << "allocation " << nth << " refused";
    EXPECT_EQ(heap::live_blocks(), 0u) << "allocation " << nth << " refused";
  }
}

TEST(XzCrc32, TableAndHelper) {
  xz_crc32_init();
  // Known entries of the reflected 0xEDB88320 table, through the helper:
  // the CRC of one byte b from 0 is ~table[b ^ 0xFF] ^ 0xFF000000.
  EXPECT_EQ(xz_crc32(reinterpret_cast<const uint8_t*>("123456789"), 9, 0), 0xCBF43926u);
  // The length is no multiple of four or eight (10007 = 1250 * 8 + 7), so a tail of odd bytes is
  // covered too.
  const Bytes r = random_bytes(10007, 11);
  EXPECT_EQ(xz_crc32(r.data(), r.size(), 0), lzma_crc(r));
  // Continuation: two halves give the CRC of the whole.
  EXPECT_EQ(xz_crc32(r.data() + 5000, r.size() - 5000, xz_crc32(r.data(), 5000, 0)), lzma_crc(r));
  // With no bytes the starting value comes back, and the null pointer must not be read.
  EXPECT_EQ(xz_crc32(nullptr, 0, 0), 0u);
}

}  // namespace
}  // namespace xz_test
