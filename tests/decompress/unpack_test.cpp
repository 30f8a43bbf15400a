// xz_unpack_buffer and decompress_payload against the scripted decoder: the
// result-to-message table, the heap rewound on every outcome, the record
// handed to the decoder, the driver's stores and texts.
#include <gtest/gtest.h>

#include <stdint.h>
#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include "decompress/decompress.h"
#include "decompress/halt.h"
#include "image/global_offset_table.h"
#include "image/layout.h"
#include "tests/decompress/fake_xz_decoder.h"
#include "tests/support/boot_host.h"

namespace {

using boot_host::bss;

// What an error callback saw when it was called.
struct CallbackRecord {
  int calls = 0;
  std::string message;
  uintptr_t heap_next = 0;
  int32_t heap_live_count = 0;
};
CallbackRecord callback_record;

void recording_callback(const char* message) {
  ++callback_record.calls;
  callback_record.message = message;
  callback_record.heap_next = bss.heap_next;
  callback_record.heap_live_count = bss.heap_live_count;
}

alignas(8) uint8_t heap[DECOMPRESSOR_HEAP_SIZE];

class Unpack : public testing::Test {
 protected:
  void SetUp() override {
    boot_host::reset();
    fake_xz::reset();
    callback_record = CallbackRecord();
    bss.heap_start = reinterpret_cast<uintptr_t>(heap);
    bss.heap_bound = reinterpret_cast<uintptr_t>(heap) + sizeof heap;
  }
  static uintptr_t heap_start() { return reinterpret_cast<uintptr_t>(heap); }

  uint8_t input[64] = {0xFD, '7', 'z', 'X', 'Z', 0};
  uint8_t output[64] = {};
};

TEST_F(Unpack, EveryDecoderResultMapsToItsMessage) {
  const struct {
    int result;
    const char* message;  // nullptr: success
  } cases[] = {
      {XZ_OK, "Bug in the XZ decompressor"},
      {XZ_STREAM_END, nullptr},
      {XZ_UNSUPPORTED_CHECK, "Bug in the XZ decompressor"},
      {XZ_MEM_ERROR, "XZ decompressor ran out of memory"},
      {XZ_MEMLIMIT_ERROR, "Bug in the XZ decompressor"},
      {XZ_FORMAT_ERROR, "Input is not in the XZ format (wrong magic bytes)"},
      {XZ_OPTIONS_ERROR,
       "Input was encoded with settings that are not supported by this XZ decoder"},
      {XZ_DATA_ERROR, "XZ-compressed data is corrupt"},
      {XZ_BUF_ERROR, "XZ-compressed data is corrupt"},
      {9, "Bug in the XZ decompressor"},
      {15, "Bug in the XZ decompressor"},
  };
  for (const auto& c : cases) {
    SetUp();
    fake_xz::script.run_result = static_cast<enum xz_ret>(c.result);
    const int result = xz_unpack_buffer(input, sizeof input, output, recording_callback);
    SCOPED_TRACE(testing::Message() << "decoder result " << c.result);
    if (c.message == nullptr) {
      EXPECT_EQ(result, 0);
      EXPECT_EQ(callback_record.calls, 0);
    } else {
      EXPECT_EQ(result, -1);
      EXPECT_EQ(callback_record.calls, 1);
      EXPECT_EQ(callback_record.message, c.message);
      // The decoder was released before the callback ran.
      EXPECT_EQ(callback_record.heap_next, heap_start());
      EXPECT_EQ(callback_record.heap_live_count, 0);
    }
    // Whatever the outcome, the heap is rewound and the calls came in order.
    EXPECT_EQ(bss.heap_next, heap_start());
    EXPECT_EQ(bss.heap_live_count, 0);
    EXPECT_EQ(fake_xz::record.calls,
              (std::vector<std::string>{"crc32_init", "init", "run", "end"}));
  }
}

TEST_F(Unpack, RunsTheDecoderOnceInSingleCallModeWithNoOutputLimit) {
  fake_xz::script.output_bytes = 10;
  ASSERT_EQ(xz_unpack_buffer(input + 1, 37, output + 3, recording_callback), 0);
  EXPECT_EQ(fake_xz::record.mode, XZ_SINGLE);
  EXPECT_EQ(fake_xz::record.dict_max, 0u);
  const struct xz_buf& b = fake_xz::record.buffer;
  EXPECT_EQ(b.in, input + 1);
  EXPECT_EQ(b.in_pos, 0u);
  EXPECT_EQ(b.in_size, 37u);
  EXPECT_EQ(b.out, output + 3);
  EXPECT_EQ(b.out_pos, 0u);
  EXPECT_EQ(b.out_size, size_t{0xFFFFFFFF});
  // The decoder's three blocks came from the heap, one after the other.
  EXPECT_EQ(reinterpret_cast<uintptr_t>(fake_xz::record.blocks[0]), heap_start());
  EXPECT_EQ(reinterpret_cast<uintptr_t>(fake_xz::record.blocks[1]), heap_start() + 1208);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(fake_xz::record.blocks[2]), heap_start() + 1264);
}

TEST_F(Unpack, RebuildsTheCrcTableOnEveryCall) {
  ASSERT_EQ(xz_unpack_buffer(input, sizeof input, output, recording_callback), 0);
  ASSERT_EQ(xz_unpack_buffer(input, sizeof input, output, recording_callback), 0);
  EXPECT_EQ(std::count(fake_xz::record.calls.begin(), fake_xz::record.calls.end(), "crc32_init"), 2);
}

TEST_F(Unpack, DecoderThatCannotGetItsMemoryReportsOutOfMemory) {
  // The bound refuses the first, second or third of the decoder's blocks.
  const struct {
    uintptr_t room;
    uintptr_t heap_next_after;  // from heap_start
  } cases[] = {
      // The first block is refused and nothing was taken, so nothing is
      // released and heap_next stays where the refused request left it.
      {1208, 1208},
      // Later refusals: the blocks taken are released, which rewinds.
      {1208 + 56, 0},
      {1208 + 56 + 28456, 0},
  };
  for (const auto& c : cases) {
    SetUp();
    bss.heap_bound = heap_start() + c.room;
    SCOPED_TRACE(testing::Message() << "room " << c.room);
    EXPECT_EQ(xz_unpack_buffer(input, sizeof input, output, recording_callback), -1);
    EXPECT_EQ(callback_record.calls, 1);
    EXPECT_EQ(callback_record.message, "XZ decompressor ran out of memory");
    EXPECT_EQ(fake_xz::record.calls, (std::vector<std::string>{"crc32_init", "init"}));
    EXPECT_EQ(bss.heap_live_count, 0);
    EXPECT_EQ(bss.heap_next, heap_start() + c.heap_next_after);
  }
  // One byte more and the decoder gets all three blocks.
  SetUp();
  bss.heap_bound = heap_start() + 1208 + 56 + 28456 + 1;
  EXPECT_EQ(xz_unpack_buffer(input, sizeof input, output, recording_callback), 0);
}

TEST_F(Unpack, NullInputIsCorruptDataAndReadsNothing) {
  EXPECT_EQ(xz_unpack_buffer(nullptr, 5563748, output, recording_callback), -1);
  EXPECT_EQ(callback_record.calls, 1);
  EXPECT_EQ(callback_record.message, "XZ-compressed data is corrupt");
  // The decoder is never created, the heap never touched.
  EXPECT_EQ(fake_xz::record.calls, (std::vector<std::string>{"crc32_init"}));
  EXPECT_EQ(bss.heap_next, 0u);
  EXPECT_EQ(bss.heap_live_count, 0);
}

TEST_F(Unpack, WithoutACallbackAFailureIsOnlyItsResult) {
  fake_xz::script.run_result = XZ_DATA_ERROR;
  EXPECT_EQ(xz_unpack_buffer(input, sizeof input, output, nullptr), -1);
  EXPECT_EQ(xz_unpack_buffer(nullptr, 0, output, nullptr), -1);
  fake_xz::script.run_result = XZ_STREAM_END;
  EXPECT_EQ(xz_unpack_buffer(input, sizeof input, output, nullptr), 0);
}

class DecompressPayload : public testing::Test {
 protected:
  void SetUp() override {
    // The size word, unaligned at the end: 0x01020314 bytes.
    const uint8_t size_word[4] = {0x14, 0x03, 0x02, 0x01};
    memcpy(payload + sizeof payload - 4, size_word, 4);
    boot_host::reset(payload, sizeof payload);
    fake_xz::reset();
    callback_record = CallbackRecord();
  }
  // Stream bytes and a four-byte size word behind them.
  uint8_t payload[23] = {0xFD, '7', 'z', 'X', 'Z', 0};
  uint8_t output[32] = {};
  uintptr_t heap_first = reinterpret_cast<uintptr_t>(heap) + 2;  // rounded up by the heap
  uintptr_t heap_end = reinterpret_cast<uintptr_t>(heap) + sizeof heap;
};

TEST_F(DecompressPayload, StoresItsWordsDecodesAndSaysDone) {
  fake_xz::script.output_bytes = 20;
  decompress_payload(output, heap_first, heap_end, MACHINE_TYPE_NONE);
  EXPECT_EQ(bss.decompress_dest, reinterpret_cast<uintptr_t>(output));
  EXPECT_EQ(bss.heap_start, heap_first);
  EXPECT_EQ(bss.heap_bound, heap_end);
  EXPECT_EQ(bss.machine_type, MACHINE_TYPE_NONE);
  // The heap was set up before the decoder's first allocation.
  EXPECT_EQ(reinterpret_cast<uintptr_t>(fake_xz::record.blocks[0]), heap_first + 2);
  // The input runs from the payload's start through its size word.
  EXPECT_EQ(fake_xz::record.buffer.in, payload);
  EXPECT_EQ(fake_xz::record.buffer.in_size, sizeof payload);
  EXPECT_EQ(fake_xz::record.buffer.out, output);
  // The output is bounded by the size word.
  EXPECT_EQ(fake_xz::record.buffer.out_size, 0x01020314u);
  EXPECT_EQ(fake_xz::record.buffer.out_pos, 0u);
  EXPECT_EQ(output[19], 0xA5);
  EXPECT_EQ(boot_host::console(), "Uncompressing Morvo... done, booting the kernel.\n");
  EXPECT_EQ(bss.heap_next, heap_first);
  EXPECT_EQ(bss.heap_live_count, 0);
}

TEST_F(DecompressPayload, ARangeTooShortForASizeWordAllowsNoOutput) {
  for (size_t length : {0, 1, 3}) {
    SetUp();
    boot_host::reset(payload, length);
    decompress_payload(output, heap_first, heap_end, 0);
    EXPECT_EQ(fake_xz::record.buffer.in_size, length);
    EXPECT_EQ(fake_xz::record.buffer.out_size, 0u);
  }
}

TEST_F(DecompressPayload, AFailedDecodeHaltsWithTheDecodersMessageOnly) {
  fake_xz::script.run_result = XZ_FORMAT_ERROR;
  EXPECT_TRUE(boot_host::run_until_halt([&] { decompress_payload(output, heap_first, heap_end, 0x183); }));
  EXPECT_EQ(boot_host::console(),
            "Uncompressing Morvo...\n\nInput is not in the XZ format (wrong magic bytes)"
            "\n\n -- System halted");
  EXPECT_EQ(bss.machine_type, 0x183u);
  EXPECT_EQ(bss.heap_next, heap_first);
  EXPECT_EQ(bss.heap_live_count, 0);
}

TEST_F(DecompressPayload, TakesItsErrorCallbackFromTheTable) {
  // A callback that returns: the driver then halts on its own.
  global_offset_table[GOT_HALT_WITH_ERROR] = reinterpret_cast<uintptr_t>(&recording_callback);
  fake_xz::script.run_result = XZ_DATA_ERROR;
  EXPECT_TRUE(boot_host::run_until_halt([&] { decompress_payload(output, heap_first, heap_end, 0); }));
  EXPECT_EQ(callback_record.calls, 1);
  EXPECT_EQ(callback_record.message, "XZ-compressed data is corrupt");
  EXPECT_EQ(boot_host::console(),
            "Uncompressing Morvo...\n\ndecompressor returned an error\n\n -- System halted");
}

}  // namespace
