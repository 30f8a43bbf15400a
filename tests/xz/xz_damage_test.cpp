// Damaged and hand-made streams: every one gets the result it deserves, and
// none ends in XZ_STREAM_END with output other than the original. Input and
// output are exact-size heap buffers, so any access past them faults.
#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>

#include "tests/xz/xz_test_support.h"

namespace xz_test {
namespace {

// Decodes broken and hand-built streams and holds the results to fixed codes, in many tests also
// to liblzma's verdict. Two encoded fixtures are cut short, have bits flipped with regions()
// telling which error each position calls for, and are given too little room. The crafted and
// chunk cases instead edit a BlockPlan or StreamPlan, and build_stream() turns that into the bytes
// to decode. This fixture class resets the counting heap before each test and expects no live
// block after it, so the error paths too have to release what they took.
class XzDamage : public ::testing::Test {
 protected:
  void SetUp() override { heap::reset(); }
  void TearDown() override {
    EXPECT_EQ(heap::live_blocks(), 0u);
    heap::reset();
  }
};

// ARM code followed by text gives 16000 bytes. With the 6000-byte blocks of fixtures() that splits
// into 6000, 6000 and 4000, so a change of these sizes also changes the number of blocks.
Bytes fixture_data() {
  Bytes d = arm_code(12000);
  const Bytes t = text(4000);
  d.insert(d.end(), t.begin(), t.end());
  return d;
}

// The two kinds of stream the encoders make: three blocks whose headers carry
// both sizes, and one block whose header carries none.
struct Fixture {
  const char* name;
  Bytes stream;
};

// Both streams hold the same data with the ARM filter and differ only in block_size. Zero there
// means one block. The streams have to stay short, because the tests below decode each of them
// thousands of times.
std::vector<Fixture> fixtures() {
  const Bytes data = fixture_data();
  // A small dictionary keeps liblzma's decodes of the damaged copies cheap.
  EncodeOptions blocks;
  blocks.bcj = LZMA_FILTER_ARM;
  blocks.block_size = 6000;
  blocks.dict_size = 64 << 10;
  EncodeOptions single = blocks;
  single.block_size = 0;
  return {{"three_blocks", encode(data, blocks)}, {"one_block", encode(data, single)}};
}

// BitFlipsGetTheirError picks the expected error by region and compares the number of regions it
// met with the literal 8, so a new value here needs that number changed as well.
enum class Region { magic, stream_flags, block_header, data, padding, check, index, footer };

// Where each byte of a stream belongs, found with liblzma's index decoder.
std::vector<Region> regions(const Bytes& s) {
  // Everything starts as footer and the loops below overwrite the rest, so what keeps this value
  // is the last 12 bytes.
  std::vector<Region> r(s.size(), Region::footer);
  // The stream header is 12 bytes: six of magic, two of flags and the four of the flags' CRC32,
  // which counts as stream_flags here.
  for (size_t i = 0; i < 12; ++i) r[i] = i < 6 ? Region::magic : Region::stream_flags;
  const size_t footer = s.size() - 12;
  // The footer stores the index size little-endian, in units of four bytes, less one. A stored 5
  // means (5 + 1) * 4 = 24 bytes, so the index begins 24 bytes before the footer.
  const size_t backward = (static_cast<size_t>(s[footer + 4]) | s[footer + 5] << 8 |
                           s[footer + 6] << 16 | static_cast<size_t>(s[footer + 7]) << 24) + 1;
  const size_t index_start = footer - backward * 4;
  for (size_t i = index_start; i < footer; ++i) r[i] = Region::index;
  lzma_index* index = nullptr;
  uint64_t memlimit = UINT64_MAX;
  size_t pos = index_start;
  EXPECT_EQ(lzma_index_buffer_decode(&index, &memlimit, nullptr, s.data(), &pos, footer), LZMA_OK);
  lzma_index_iter it;
  lzma_index_iter_init(&it, index);
  // The iterator returns true when there are no more blocks, hence the negation.
  while (!lzma_index_iter_next(&it, LZMA_INDEX_ITER_BLOCK)) {
    const size_t off = static_cast<size_t>(it.block.compressed_file_offset);
    // The first byte of a block holds its header size in the same way: 0x02 gives (2 + 1) * 4 = 12
    // bytes.
    const size_t header = (static_cast<size_t>(s[off]) + 1) * 4;
    // The check comes after the padding, so it is measured from the padded total size, while the
    // end of the data comes from the unpadded size, which leaves the padding out but counts the
    // check. With unpadded 101 and total 104, data ends at offset 97, padding is 97 to 99 and the
    // check 100 to 103. Both 4s assume a four-byte check, so a fixture with another check type
    // needs other numbers.
    const size_t check_at = off + it.block.total_size - 4;
    const size_t data_end = off + it.block.unpadded_size - 4;
    for (size_t i = off; i < off + it.block.total_size; ++i) {
      r[i] = i < off + header     ? Region::block_header
             : i < data_end       ? Region::data
             : i < check_at       ? Region::padding
                                  : Region::check;
    }
  }
  lzma_index_end(index, nullptr);
  return r;
}

// Tries each proper prefix, from no bytes at all to one byte short of the whole. Even a cut that
// loses nothing but footer bytes, after all output has been written, must not count as success.
TEST_F(XzDamage, TruncatedAnywhere) {
  const Bytes data = fixture_data();
  for (const Fixture& f : fixtures()) {
    for (size_t len = 0; len < f.stream.size(); ++len) {
      const Bytes cut(f.stream.begin(), f.stream.begin() + static_cast<ptrdiff_t>(len));
      const Decoded d = decode(cut, data.size());
      ASSERT_TRUE(d.ret == XZ_DATA_ERROR || d.ret == XZ_BUF_ERROR)
          << f.name << " cut at " << len << ": " << xz_ret_name(d.ret);
    }
  }
}

TEST_F(XzDamage, BitFlipsGetTheirError) {
  const Bytes data = fixture_data();
  for (const Fixture& f : fixtures()) {
    const std::vector<Region> where = regions(f.stream);
    std::set<Region> seen;
    for (size_t pos = 0; pos < f.stream.size(); ++pos) {
      seen.insert(where[pos]);
      // Every bit of the structure; one bit (varying) of each data byte.
      for (int bit = 0; bit < 8; ++bit) {
        // Data makes up most of the stream, so a single bit per byte keeps the run time down. The
        // bit follows the position: byte 100 gets bit 4, byte 101 bit 5.
        if (where[pos] == Region::data && bit != static_cast<int>(pos % 8)) continue;
        Bytes damaged = f.stream;
        damaged[pos] ^= static_cast<uint8_t>(1u << bit);
        const Decoded d = decode(damaged, data.size());
        const std::string at = std::string(f.name) + " byte " + std::to_string(pos) + " bit " +
                               std::to_string(bit) + ": " + xz_ret_name(d.ret);
        // Outside the magic and the data a flip has to be reported as corruption, even where it
        // sets a reserved flag or names an unknown filter. The CRC32 over those fields no longer
        // matches, and that has to be noticed before their meaning is judged. Compare the crafted
        // cases, where such values give XZ_OPTIONS_ERROR.
        switch (where[pos]) {
          case Region::magic:
            ASSERT_EQ(d.ret, XZ_FORMAT_ERROR) << at;
            break;
          case Region::data:
            // A flip in compressed data can lead to an impossible match, a wrong check or more
            // output than there is room for, so either error will do. It may also leave the
            // decoded bytes unchanged, and then success is right, but only with the original
            // output.
            ASSERT_TRUE(d.ret == XZ_DATA_ERROR || d.ret == XZ_BUF_ERROR ||
                        (d.ret == XZ_STREAM_END && d.out == data))
                << at;
            break;
          default:
            ASSERT_EQ(d.ret, XZ_DATA_ERROR) << at;
        }
        // liblzma never accepts what this decoder rejects as corrupt.
        const LzmaDecoded theirs = lzma_decode(damaged, data.size());
        // This goes one way only: what liblzma accepts must be accepted here with the same bytes.
        // When liblzma reports an error, the switch above has already judged the result.
        if (theirs.ret == LZMA_OK) {
          ASSERT_EQ(d.ret, XZ_STREAM_END) << at;
          ASSERT_TRUE(theirs.out == d.out) << at;
        }
      }
    }
    // Proves that the positions covered all eight regions. It also needs at least one block in
    // each fixture to have padding, so changed fixture data can fail here without any fault in the
    // decoder.
    EXPECT_EQ(seen.size(), 8u) << f.name << ": a region was not found";
  }
}

TEST_F(XzDamage, OutputTooSmall) {
  const Bytes data = fixture_data();
  for (const Fixture& f : fixtures()) {
    // One byte short fails only at the very end, half fails midway, and 1 and 0 fail at the start.
    // All must give XZ_BUF_ERROR, not XZ_DATA_ERROR, since the stream itself is intact.
    for (size_t room : {data.size() - 1, data.size() / 2, size_t{1}, size_t{0}}) {
      const Decoded d = decode(f.stream, room);
      EXPECT_EQ(d.ret, XZ_BUF_ERROR) << f.name << " room " << room << ": " << xz_ret_name(d.ret);
    }
  }
  // Uncompressed chunks take the same test.
  const Bytes r = random_bytes(5000, 1);
  // Random bytes do not compress, so the encoder stores them, and the limit is met while copying
  // instead of while decoding matches and literals.
  const Decoded d = decode(encode(r, EncodeOptions()), r.size() - 1);
  EXPECT_EQ(d.ret, XZ_BUF_ERROR) << xz_ret_name(d.ret);
}

// A block of text whose LZMA2 data is not a multiple of four bytes long, so
// that the block has padding.
BlockPlan text_block(bool sizes) {
  BlockPlan b;
  // Block header and check are multiples of four long, so the LZMA2 length alone decides the
  // padding: 1001 bytes would need three. The loop lengthens the text until some is needed,
  // without which block_padding_not_zero would have no byte to spoil.
  for (size_t n = 5001;; ++n) {
    b.uncompressed = text(n);
    b.lzma2 = encode_raw_lzma2(b.uncompressed, 6);
    if (b.lzma2.size() % 4 != 0) break;
  }
  b.sizes_in_header = sizes;
  return b;
}

// The plan is a function, so the encoding happens when the test runs and not while the table is
// initialised, before main().
struct CraftCase {
  const char* name;
  std::function<StreamPlan()> plan;
  xz_ret expected;
};

// The change runs on a finished block, so it can derive a wrong value from the real one, such as
// lzma2.size() + 1. Sizes are in the block header unless the caller passes false.
StreamPlan one_block(const std::function<void(BlockPlan&)>& change, bool sizes = true) {
  StreamPlan s;
  s.blocks.push_back(text_block(sizes));
  change(s.blocks[0]);
  return s;
}

// The first block carries its sizes in the header and the second does not, so these cases cover
// both kinds of header in one stream.
StreamPlan stream_with(const std::function<void(StreamPlan&)>& change) {
  StreamPlan s;
  s.blocks.push_back(text_block(true));
  s.blocks.push_back(text_block(false));
  change(s);
  return s;
}

// The valid rows show that an unedited plan decodes, so a failure further down comes from the
// edit. In index_records_swapped the second block is one byte shorter and the two sizes trade
// places: the total stays the same, and only a comparison record by record can notice. In
// filter_id_not_minimal the bytes 0xA1 0x00 spell 0x21 in two bytes where one is enough. A
// filter_count_field of 1 means two filters, as the field holds the count less one.
const CraftCase kCraftCases[] = {
    {"valid_sizes_in_header", [] { return one_block([](BlockPlan&) {}); }, XZ_STREAM_END},
    {"valid_no_sizes", [] { return one_block([](BlockPlan&) {}, false); }, XZ_STREAM_END},
    {"valid_two_blocks", [] { return stream_with([](StreamPlan&) {}); }, XZ_STREAM_END},
    {"valid_check_none", [] { return stream_with([](StreamPlan& s) { s.check = 0; }); }, XZ_STREAM_END},
    {"valid_no_blocks", [] { return stream_with([](StreamPlan& s) { s.blocks.clear(); }); }, XZ_STREAM_END},
    {"valid_bcj_start_offset", [] { return one_block([](BlockPlan& b) { b.filter_count_field = 1; b.raw_filter_flags = {0x07, 0x04, 0x00, 0x10, 0x00, 0x00, 0x21, 0x01, 0x16}; }); }, XZ_STREAM_END},
    {"header_compressed_size_wrong", [] { return one_block([](BlockPlan& b) { b.header_compressed = static_cast<int64_t>(b.lzma2.size()) + 1; }); }, XZ_DATA_ERROR},
    {"header_uncompressed_size_wrong", [] { return one_block([](BlockPlan& b) { b.header_uncompressed = static_cast<int64_t>(b.uncompressed.size()) - 1; }); }, XZ_DATA_ERROR},
    {"index_uncompressed_wrong", [] { return one_block([](BlockPlan& b) { b.index_uncompressed = static_cast<int64_t>(b.uncompressed.size()) + 4; }); }, XZ_DATA_ERROR},
    {"index_unpadded_wrong", [] { return one_block([](BlockPlan& b) { b.index_unpadded = 100; }); }, XZ_DATA_ERROR},
    {"index_records_swapped", [] { return stream_with([](StreamPlan& s) { s.blocks[1].uncompressed.pop_back(); s.blocks[1].lzma2 = encode_raw_lzma2(s.blocks[1].uncompressed, 6); s.blocks[0].index_uncompressed = static_cast<int64_t>(s.blocks[1].uncompressed.size()); s.blocks[1].index_uncompressed = static_cast<int64_t>(s.blocks[0].uncompressed.size()); }); }, XZ_DATA_ERROR},
    {"index_count_high", [] { return stream_with([](StreamPlan& s) { s.index_count = 3; }); }, XZ_DATA_ERROR},
    {"index_count_low", [] { return stream_with([](StreamPlan& s) { s.index_count = 1; }); }, XZ_DATA_ERROR},
    {"backward_size_wrong", [] { return stream_with([](StreamPlan& s) { s.backward_size = 7; }); }, XZ_DATA_ERROR},
    {"footer_flags_differ", [] { return stream_with([](StreamPlan& s) { s.footer_flags_differ = true; }); }, XZ_DATA_ERROR},
    {"check_wrong", [] { return one_block([](BlockPlan& b) { b.wrong_check = true; }); }, XZ_DATA_ERROR},
    {"block_padding_not_zero", [] { return one_block([](BlockPlan& b) { b.block_padding_fill = 0x01; }); }, XZ_DATA_ERROR},
    {"filter_id_not_minimal", [] { return one_block([](BlockPlan& b) { b.raw_filter_flags = {0xA1, 0x00, 0x01, 0x16}; }); }, XZ_DATA_ERROR},
    {"filter_props_past_header", [] { return one_block([](BlockPlan& b) { b.raw_filter_flags = {0x21, 0x40, 0x16}; }); }, XZ_DATA_ERROR},
    {"header_padding_not_zero", [] { return one_block([](BlockPlan& b) { b.header_padding_fill = 0x01; }); }, XZ_OPTIONS_ERROR},
    {"block_flags_reserved", [] { return one_block([](BlockPlan& b) { b.extra_flags = 0x04; }); }, XZ_OPTIONS_ERROR},
    {"stream_flags_reserved", [] { return stream_with([](StreamPlan& s) { s.header_flag0 = 0x01; }); }, XZ_OPTIONS_ERROR},
    {"check_reserved_type", [] { return stream_with([](StreamPlan& s) { s.check = 0x02; }); }, XZ_OPTIONS_ERROR},
    {"check_crc64", [] { return stream_with([](StreamPlan& s) { s.check = 0x04; }); }, XZ_OPTIONS_ERROR},
    {"three_filters", [] { return one_block([](BlockPlan& b) { b.filter_count_field = 2; b.raw_filter_flags = {0x07, 0x00, 0x07, 0x00, 0x21, 0x01, 0x16}; }); }, XZ_OPTIONS_ERROR},
    {"lzma2_not_last", [] { return one_block([](BlockPlan& b) { b.filter_count_field = 1; b.raw_filter_flags = {0x21, 0x01, 0x16, 0x07, 0x00}; }); }, XZ_OPTIONS_ERROR},
    {"unknown_filter", [] { return one_block([](BlockPlan& b) { b.raw_filter_flags = {0x55, 0x00}; }); }, XZ_OPTIONS_ERROR},
    {"lzma2_props_size", [] { return one_block([](BlockPlan& b) { b.raw_filter_flags = {0x21, 0x02, 0x16, 0x00}; }); }, XZ_OPTIONS_ERROR},
    {"lzma2_dict_byte_41", [] { return one_block([](BlockPlan& b) { b.dict_byte = 41; }); }, XZ_OPTIONS_ERROR},
    {"bcj_props_size_1", [] { return one_block([](BlockPlan& b) { b.filter_count_field = 1; b.raw_filter_flags = {0x07, 0x01, 0x00, 0x21, 0x01, 0x16}; }); }, XZ_OPTIONS_ERROR},
};

// Test names show the case name, not the bytes of the record.
void PrintTo(const CraftCase& c, std::ostream* os) { *os << c.name; }

// Deriving from XzDamage gives each crafted case the heap check as well.
class XzCrafted : public XzDamage, public ::testing::WithParamInterface<CraftCase> {};

TEST_P(XzCrafted, GetsItsResult) {
  const StreamPlan plan = GetParam().plan();
  const Bytes stream = build_stream(plan);
  Bytes expected;
  for (const BlockPlan& b : plan.blocks) {
    expected.insert(expected.end(), b.uncompressed.begin(), b.uncompressed.end());
  }
  // The 16 spare bytes keep a lack of room from deciding the result.
  const Decoded d = decode(stream, expected.size() + 16);
  EXPECT_EQ(d.ret, GetParam().expected) << xz_ret_name(d.ret);
  const LzmaDecoded theirs = lzma_decode(stream, expected.size() + 16);
  if (GetParam().expected == XZ_STREAM_END) {
    EXPECT_EQ(d.out, expected);
    // All input must be used up, so index and footer were read and not just the blocks.
    EXPECT_EQ(d.in_pos, stream.size());
    EXPECT_EQ(theirs.ret, LZMA_OK) << "the hand-made stream is not valid";
    EXPECT_EQ(theirs.out, expected);
  } else if (GetParam().expected == XZ_DATA_ERROR) {
    // Not asked of the XZ_OPTIONS_ERROR cases, because that code also covers features that liblzma
    // may support, such as a CRC64 check.
    EXPECT_NE(theirs.ret, LZMA_OK) << "liblzma accepts it";
  }
}

// GoogleTest takes the case name as part of the test name, so names in the table must be unique
// and made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Streams, XzCrafted, ::testing::ValuesIn(kCraftCases),
                         [](const ::testing::TestParamInfo<CraftCase>& info) {
                           return std::string(info.param.name);
                         });

// LZMA2 chunk sequences. X ends in a zero byte and is a multiple of 16 long,
// so that data encoded on its own decodes the same after X (the position
// bits and the previous byte agree).
Bytes chunk_x() {
  Bytes x = text(4096);
  // An empty dictionary also counts as having zero for its previous byte, which is the context the
  // data after X was encoded with.
  x.back() = 0;
  return x;
}

// The header holds the size less one, high byte first: 4096 bytes give 0x0F 0xFF. Data must be 1
// to 65536 bytes long, as an empty one would wrap to 0xFF 0xFF. Control 0x01 resets the dictionary
// and 0x02 keeps it.
Bytes uncompressed_chunk(uint8_t control, const Bytes& data) {
  Bytes c = {control, static_cast<uint8_t>((data.size() - 1) >> 8),
             static_cast<uint8_t>(data.size() - 1)};
  c.insert(c.end(), data.begin(), data.end());
  return c;
}

// Raw LZMA2 data without its end byte, the first control byte replaced.
Bytes lzma_chunks(const Bytes& data, uint8_t first_control, const Bytes* preset_dict = nullptr) {
  Bytes raw = encode_raw_lzma2(data, 6, preset_dict);
  // From 0xC0 upward the chunk is LZMA with a properties byte. The erase below and the cases that
  // edit c[5] and c[6] rely on that layout.
  EXPECT_GE(raw[0], 0xC0);
  // The low five bits are the top of the uncompressed size and must survive. The upper three say
  // what is reset: 0x80 nothing, 0xA0 the state, 0xC0 state and properties, 0xE0 the dictionary
  // too.
  raw[0] = static_cast<uint8_t>(first_control | (raw[0] & 0x1F));
  if (first_control < 0xC0) {
    raw.erase(raw.begin() + 5);  // no properties byte without new properties
  }
  // Without the end byte, another chunk can follow. XzChunks adds a single one after the last.
  raw.pop_back();
  return raw;
}

struct ChunkCase {
  const char* name;
  std::function<Bytes()> lzma2;          // chunks; the end byte is added
  std::function<Bytes()> uncompressed;   // output when valid
  xz_ret expected;
};

Bytes concat(const Bytes& a, const Bytes& b) {
  Bytes r = a;
  r.insert(r.end(), b.begin(), b.end());
  return r;
}

Bytes chunk_y() { return arm_code(3000); }

// Several rows differ from a valid one in a single control byte. Encoded with X as preset
// dictionary, X has matches reaching back into the earlier copy: 0xC0 keeps that copy and decodes,
// 0xE0 drops it and the distances point before the start. The properties byte is (pb * 5 + lp) * 9
// + lc, so 21 means lc 3 and lp 2, over the limit of 4 for their sum, and 225 is one past the
// largest, 224. In lzma_chunk_too_short the size field 3 means 4 bytes, fewer than the 5 that
// start the range coder.
const ChunkCase kChunkCases[] = {
    {"uncompressed_then_new_props", [] { return concat(uncompressed_chunk(0x01, chunk_x()), lzma_chunks(chunk_y(), 0xC0)); },
     [] { return concat(chunk_x(), chunk_y()); }, XZ_STREAM_END},
    {"uncompressed_then_dict_reset", [] { return concat(uncompressed_chunk(0x01, chunk_x()), lzma_chunks(chunk_y(), 0xE0)); },
     [] { return concat(chunk_x(), chunk_y()); }, XZ_STREAM_END},
    {"lzma_then_state_reset", [] { return concat(lzma_chunks(chunk_x(), 0xE0), lzma_chunks(chunk_y(), 0xA0)); },
     [] { return concat(chunk_x(), chunk_y()); }, XZ_STREAM_END},
    {"lzma_then_uncompressed", [] { return concat(lzma_chunks(chunk_x(), 0xE0), uncompressed_chunk(0x02, chunk_y())); },
     [] { return concat(chunk_x(), chunk_y()); }, XZ_STREAM_END},
    {"two_uncompressed", [] { return concat(uncompressed_chunk(0x01, chunk_x()), uncompressed_chunk(0x02, chunk_x())); },
     [] { return concat(chunk_x(), chunk_x()); }, XZ_STREAM_END},
    {"matches_into_earlier_chunk", [] { const Bytes x = chunk_x(); return concat(uncompressed_chunk(0x01, x), lzma_chunks(x, 0xC0, &x)); },
     [] { return concat(chunk_x(), chunk_x()); }, XZ_STREAM_END},
    {"match_before_dictionary_reset", [] { const Bytes x = chunk_x(); return concat(uncompressed_chunk(0x01, x), lzma_chunks(x, 0xE0, &x)); },
     [] { return Bytes(); }, XZ_DATA_ERROR},
    {"match_before_output_start", [] { const Bytes x = chunk_x(); return lzma_chunks(x, 0xE0, &x); },
     [] { return Bytes(); }, XZ_DATA_ERROR},
    {"first_chunk_without_dict_reset", [] { return uncompressed_chunk(0x02, chunk_x()); },
     [] { return Bytes(); }, XZ_DATA_ERROR},
    {"first_lzma_chunk_without_dict_reset", [] { return lzma_chunks(chunk_y(), 0xC0); },
     [] { return Bytes(); }, XZ_DATA_ERROR},
    {"no_props_after_dict_reset", [] { return concat(uncompressed_chunk(0x01, chunk_x()), lzma_chunks(chunk_y(), 0x80)); },
     [] { return Bytes(); }, XZ_DATA_ERROR},
    {"state_reset_without_props", [] { return concat(uncompressed_chunk(0x01, chunk_x()), lzma_chunks(chunk_y(), 0xA0)); },
     [] { return Bytes(); }, XZ_DATA_ERROR},
    {"invalid_control", [] { return concat(uncompressed_chunk(0x01, chunk_x()), Bytes{0x03, 0x00, 0x00, 0x00}); },
     [] { return Bytes(); }, XZ_DATA_ERROR},
    {"lzma_chunk_too_short", [] { return Bytes{0xE0, 0x00, 0x00, 0x00, 0x03, 0x5D, 0x00, 0x00, 0x00, 0x00}; },
     [] { return Bytes(); }, XZ_DATA_ERROR},
    {"props_lc_lp_over_4", [] { Bytes c = lzma_chunks(chunk_y(), 0xE0); c[5] = (0 * 5 + 2) * 9 + 3; return c; },
     [] { return Bytes(); }, XZ_DATA_ERROR},
    {"props_out_of_range", [] { Bytes c = lzma_chunks(chunk_y(), 0xE0); c[5] = 225; return c; },
     [] { return Bytes(); }, XZ_DATA_ERROR},
    {"range_coder_first_byte", [] { Bytes c = lzma_chunks(chunk_y(), 0xE0); c[6] = 0x01; return c; },
     [] { return Bytes(); }, XZ_DATA_ERROR},
    {"lzma_chunk_sizes_too_large", [] { Bytes c = lzma_chunks(chunk_y(), 0xE0); c[2] += 1; return c; },
     [] { return Bytes(); }, XZ_DATA_ERROR},
};

void PrintTo(const ChunkCase& c, std::ostream* os) { *os << c.name; }

class XzChunks : public XzDamage, public ::testing::WithParamInterface<ChunkCase> {};

TEST_P(XzChunks, GetsItsResult) {
  StreamPlan plan;
  BlockPlan b;
  // The end byte is added here for all cases, so no row in the table should carry its own.
  b.lzma2 = concat(GetParam().lzma2(), Bytes{0x00});
  b.uncompressed = GetParam().uncompressed();
  plan.blocks.push_back(b);
  const Bytes stream = build_stream(plan);
  // More than the longest valid output, two copies of X at 8192 bytes, so room is never what stops
  // a valid case.
  const size_t room = 20000;
  const Decoded d = decode(stream, room);
  EXPECT_EQ(d.ret, GetParam().expected) << xz_ret_name(d.ret);
  const LzmaDecoded theirs = lzma_decode(stream, room);
  if (GetParam().expected == XZ_STREAM_END) {
    EXPECT_EQ(d.out, b.uncompressed);
    EXPECT_EQ(theirs.ret, LZMA_OK) << "the hand-made stream is not valid";
    EXPECT_EQ(theirs.out, b.uncompressed);
  } else {
    // Each failing row expects XZ_DATA_ERROR, so liblzma has to refuse all of them; a row for an
    // unsupported feature would not fit here.
    EXPECT_NE(theirs.ret, LZMA_OK) << "liblzma accepts it";
  }
}

INSTANTIATE_TEST_SUITE_P(Streams, XzChunks, ::testing::ValuesIn(kChunkCases),
                         [](const ::testing::TestParamInfo<ChunkCase>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace xz_test
