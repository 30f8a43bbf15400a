// libFuzzer target: any input must decode without a fault, a leak or an
// access outside the two buffers; and whenever liblzma decodes the input as
// one stream with check none or CRC32, this decoder must give the same
// output and stop at the same place.
#include <lzma.h>
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <memory>

#include "lib/xz/xz.h"
#include "tests/xz/xz_counting_heap.h"


extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Output room: enough for what small inputs expand to, small enough to keep
  // each run fast. Both decoders get the same limit.
  // The output buffers are allocated once (heap blocks, so overruns fault).
  constexpr size_t kOutMax = 256 << 10;
  static uint8_t* const out_buf = new uint8_t[kOutMax];
  static uint8_t* const theirs = new uint8_t[kOutMax];
  std::unique_ptr<uint8_t[]> in(new uint8_t[size]);
  if (size != 0) memcpy(in.get(), data, size);

  xz_crc32_init();
  xz_dec* s = xz_dec_init(XZ_SINGLE, 0);
  if (s == nullptr) abort();
  xz_buf b{in.get(), 0, size, out_buf, 0, kOutMax};
  const xz_ret ret = xz_dec_run(s, &b);
  xz_dec_end(s);
  if (xz_live_blocks != 0) abort();
  if (b.in_pos > size || b.out_pos > kOutMax) abort();

  // Large dictionaries make liblzma allocate and clear a lot per run; inputs
  // that need more are only checked for faults.
  uint64_t memlimit = uint64_t{32} << 20;
  size_t in_pos = 0, out_pos = 0;
  const lzma_ret lret = lzma_stream_buffer_decode(&memlimit, 0, nullptr, data, &in_pos, size,
                                                  theirs, &out_pos, kOutMax);
  const bool supported_check = size >= 8 && (data[7] == 0x00 || data[7] == 0x01);
  if (lret == LZMA_OK && supported_check) {
    if (ret != XZ_STREAM_END) abort();
    if (b.in_pos != in_pos || b.out_pos != out_pos) abort();
    if (memcmp(out_buf, theirs, out_pos) != 0) abort();
  }
  return 0;
}
