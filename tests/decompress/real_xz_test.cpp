// The whole decompression path with the real decoder, on streams made by
// xz-utils (make_streams.sh) and on damaged copies of them. The CRC-32 table
// is reached through its table word, as in the image.
#include <gtest/gtest.h>

#include <stdint.h>
#include <string.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "decompress/decompress.h"
#include "image/global_offset_table.h"
#include "image/layout.h"
#include "lib/xz/xz_port.h"
#include "tests/support/boot_host.h"

namespace {

using boot_host::bss;
using Bytes = std::vector<uint8_t>;

Bytes read_stream(const std::string& name) {
  std::ifstream file(std::string(BOOT_TEST_STREAMS) + "/" + name, std::ios::binary);
  EXPECT_TRUE(file.good()) << name;
  return Bytes(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

uint32_t read_le32(const uint8_t* p) {
  return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24;
}

alignas(8) uint8_t heap[DECOMPRESSOR_HEAP_SIZE];

// The image has room for the 256-word table only; host builds of the decoder
// keep extra slices of it behind those words (xz_port.h), so the table word
// points here instead of at the stand-in bss words.
uint32_t crc32_table[256 * xz::kCrc32Slices];

void point_table_word_at_crc32_table() {
  global_offset_table[GOT_XZ_CRC32_TABLE] = reinterpret_cast<uintptr_t>(crc32_table);
}

struct CallbackRecord {
  int calls = 0;
  std::string message;
};
CallbackRecord callback_record;

void recording_callback(const char* message) {
  ++callback_record.calls;
  callback_record.message = message;
}

class RealDecoder : public testing::Test {
 protected:
  void SetUp() override {
    plain = read_stream("plain.bin");
    payload = read_stream("crc32_arm.xz");
    reset();
  }
  void reset() {
    boot_host::reset();
    point_table_word_at_crc32_table();
    memset(crc32_table, 0, sizeof crc32_table);
    callback_record = CallbackRecord();
    bss.heap_start = heap_start();
    bss.heap_bound = heap_start() + sizeof heap;
  }
  static uintptr_t heap_start() { return reinterpret_cast<uintptr_t>(heap); }

  // Decodes with a guard area behind the expected output; the room left is
  // generous so that a damaged stream cannot write outside the buffer.
  int unpack(const Bytes& stream, Bytes& output) {
    output.assign(plain.size() + 0x10000, 0x5A);
    return xz_unpack_buffer(stream.data(), stream.size(), output.data(), recording_callback);
  }

  Bytes plain;
  Bytes payload;
};

TEST_F(RealDecoder, DecodesThePayloadContainerInPlace) {
  // The container: the stream, then the uncompressed size as a little-endian
  // word at no particular alignment.
  Bytes container(1, 0xEE);  // puts the stream at an odd address
  container.insert(container.end(), payload.begin(), payload.end());
  const uint32_t size = static_cast<uint32_t>(plain.size());
  for (int i = 0; i < 4; ++i) {
    container.push_back(static_cast<uint8_t>(size >> (8 * i)));
  }
  boot_host::reset(container.data() + 1, container.size() - 1);
  point_table_word_at_crc32_table();

  Bytes output(plain.size() + 64, 0x5A);
  decompress_payload(output.data(), heap_start(), heap_start() + sizeof heap, 0x25E);

  EXPECT_EQ(boot_host::console(), "Uncompressing Morvo... done, booting the kernel.\n");
  // Exactly the uncompressed length is written, nothing after it.
  EXPECT_TRUE(std::equal(plain.begin(), plain.end(), output.begin()));
  EXPECT_EQ(Bytes(output.begin() + plain.size(), output.end()), Bytes(64, 0x5A));
  EXPECT_EQ(read_le32(container.data() + container.size() - 4), size);
  // The heap is rewound; the driver's words hold what it was given.
  EXPECT_EQ(bss.heap_next, heap_start());
  EXPECT_EQ(bss.heap_live_count, 0);
  EXPECT_EQ(bss.decompress_dest, reinterpret_cast<uintptr_t>(output.data()));
  EXPECT_EQ(bss.machine_type, 0x25Eu);
}

TEST_F(RealDecoder, FillsTheCrcTableThroughItsTableWord) {
  Bytes output;
  ASSERT_EQ(unpack(payload, output), 0);
  // Known entries of the reflected CRC-32 table (polynomial 0xEDB88320).
  EXPECT_EQ(crc32_table[0], 0x00000000u);
  EXPECT_EQ(crc32_table[1], 0x77073096u);
  EXPECT_EQ(crc32_table[128], 0xEDB88320u);
  EXPECT_EQ(crc32_table[255], 0x2D02EF8Du);
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t c = i;
    for (int k = 0; k < 8; ++k) {
      c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
    }
    ASSERT_EQ(crc32_table[i], c) << i;
  }
}

TEST_F(RealDecoder, StreamsAndDamageMapToTheirOutcome) {
  const Bytes crc32 = payload;
  // The stored CRC32 of the block: the four bytes before the index, whose
  // size the footer gives.
  const uint32_t backward = read_le32(crc32.data() + crc32.size() - 8);
  const size_t index_start = crc32.size() - 12 - (static_cast<size_t>(backward) + 1) * 4;

  auto damaged = [&](size_t at) {
    Bytes b = crc32;
    b[at] ^= 0x55;
    return b;
  };
  const struct {
    const char* name;
    Bytes stream;
    const char* message;  // nullptr: decodes to plain.bin
  } cases[] = {
      {"CRC32, ARM BCJ + LZMA2", crc32, nullptr},
      {"no check, LZMA2 alone", read_stream("none_lzma2.xz"), nullptr},
      {"CRC64 check", read_stream("crc64.xz"),
       "Input was encoded with settings that are not supported by this XZ decoder"},
      {"SHA-256 check", read_stream("sha256.xz"),
       "Input was encoded with settings that are not supported by this XZ decoder"},
      {"x86 branch converter", read_stream("x86.xz"),
       "Input was encoded with settings that are not supported by this XZ decoder"},
      {"wrong magic", damaged(0), "Input is not in the XZ format (wrong magic bytes)"},
      {"cut after the header", Bytes(crc32.begin(), crc32.begin() + 12),
       "XZ-compressed data is corrupt"},
      {"cut in the data", Bytes(crc32.begin(), crc32.begin() + crc32.size() / 2),
       "XZ-compressed data is corrupt"},
      {"cut before the footer", Bytes(crc32.begin(), crc32.end() - 1),
       "XZ-compressed data is corrupt"},
      {"damaged data", damaged(crc32.size() / 2), "XZ-compressed data is corrupt"},
      {"damaged block check", damaged(index_start - 1), "XZ-compressed data is corrupt"},
  };
  for (const auto& c : cases) {
    reset();
    SCOPED_TRACE(c.name);
    Bytes output;
    const int result = unpack(c.stream, output);
    if (c.message == nullptr) {
      EXPECT_EQ(result, 0);
      EXPECT_EQ(callback_record.calls, 0);
      EXPECT_TRUE(std::equal(plain.begin(), plain.end(), output.begin()));
      EXPECT_EQ(output[plain.size()], 0x5A);
    } else {
      EXPECT_EQ(result, -1);
      EXPECT_EQ(callback_record.calls, 1);
      EXPECT_EQ(callback_record.message, c.message);
    }
    EXPECT_EQ(bss.heap_next, heap_start());
    EXPECT_EQ(bss.heap_live_count, 0);
  }
}

TEST_F(RealDecoder, NoInputIsCorruptData) {
  // Zero bytes at a real address reach the decoder, which finds the stream
  // cut short; a NULL input never reaches it.
  Bytes output(16, 0x5A);
  EXPECT_EQ(xz_unpack_buffer(payload.data(), 0, output.data(), recording_callback), -1);
  EXPECT_EQ(callback_record.message, "XZ-compressed data is corrupt");
  EXPECT_EQ(bss.heap_next, heap_start());
  EXPECT_EQ(bss.heap_live_count, 0);

  reset();
  EXPECT_EQ(xz_unpack_buffer(nullptr, payload.size(), output.data(), recording_callback), -1);
  EXPECT_EQ(callback_record.message, "XZ-compressed data is corrupt");
  EXPECT_EQ(bss.heap_next, 0u);
  EXPECT_EQ(bss.heap_live_count, 0);
  EXPECT_EQ(output, Bytes(16, 0x5A));
}

TEST_F(RealDecoder, AStreamLongerThanItsSizeWordStopsAtTheWord) {
  // The size word says one byte less than the stream holds: the decoder
  // must not write the last byte, and the boot halts as on corrupt data.
  Bytes container = payload;
  const uint32_t size = static_cast<uint32_t>(plain.size() - 1);
  for (int i = 0; i < 4; ++i) {
    container.push_back(static_cast<uint8_t>(size >> (8 * i)));
  }
  boot_host::reset(container.data(), container.size());
  point_table_word_at_crc32_table();
  Bytes output(plain.size() + 64, 0x5A);
  EXPECT_TRUE(boot_host::run_until_halt(
      [&] { decompress_payload(output.data(), heap_start(), heap_start() + sizeof heap, 0); }));
  EXPECT_EQ(boot_host::console(),
            "Uncompressing Morvo...\n\nXZ-compressed data is corrupt\n\n -- System halted");
  EXPECT_EQ(Bytes(output.begin() + size, output.end()), Bytes(output.size() - size, 0x5A));
  EXPECT_EQ(bss.heap_next, heap_start());
  EXPECT_EQ(bss.heap_live_count, 0);
}

TEST_F(RealDecoder, ADamagedPayloadHaltsWithTheDecodersMessage) {
  Bytes container = payload;
  container[container.size() / 2] ^= 0x55;
  const uint32_t size = static_cast<uint32_t>(plain.size());
  for (int i = 0; i < 4; ++i) {
    container.push_back(static_cast<uint8_t>(size >> (8 * i)));
  }
  boot_host::reset(container.data(), container.size());
  point_table_word_at_crc32_table();
  Bytes output(plain.size() + 0x10000);
  EXPECT_TRUE(boot_host::run_until_halt(
      [&] { decompress_payload(output.data(), heap_start(), heap_start() + sizeof heap, 0); }));
  EXPECT_EQ(boot_host::console(),
            "Uncompressing Morvo...\n\nXZ-compressed data is corrupt\n\n -- System halted");
  EXPECT_EQ(bss.heap_next, heap_start());
  EXPECT_EQ(bss.heap_live_count, 0);
}

}  // namespace
