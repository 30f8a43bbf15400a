// The decoder with the target's 32-bit sizes and pointers (i386): streams
// made by xz decode to their originals, also with the boot flow's "no limit"
// output size 0xFFFFFFFF; output one byte too small and truncated input fail.
#include <gtest/gtest.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "lib/xz/xz.h"

namespace {

std::set<void*> live;

std::vector<uint8_t> read_file(const std::string& name) {
  const std::string path = std::string(XZ_HOST32_STREAMS) + "/" + name;
  std::vector<uint8_t> data;
  FILE* f = fopen(path.c_str(), "rb");
  EXPECT_NE(f, nullptr) << path;
  if (f == nullptr) return data;
  uint8_t chunk[1 << 16];
  size_t n;
  while ((n = fread(chunk, 1, sizeof chunk, f)) > 0) data.insert(data.end(), chunk, chunk + n);
  fclose(f);
  return data;
}

struct Result {
  xz_ret ret;
  size_t in_pos;
  std::vector<uint8_t> out;
};

// Exact-size heap copies of the input and of out_size bytes of output;
// out_field is what the xz_buf says.
Result decode(const std::vector<uint8_t>& in, size_t in_size, size_t out_size, size_t out_field) {
  std::unique_ptr<uint8_t[]> in_copy(new uint8_t[in_size]);
  if (in_size != 0) memcpy(in_copy.get(), in.data(), in_size);
  std::unique_ptr<uint8_t[]> out(new uint8_t[out_size]);
  xz_crc32_init();
  xz_dec* s = xz_dec_init(XZ_SINGLE, 0);
  EXPECT_NE(s, nullptr);
  xz_buf b{in_copy.get(), 0, in_size, out.get(), 0, out_field};
  const xz_ret ret = xz_dec_run(s, &b);
  xz_dec_end(s);
  EXPECT_TRUE(live.empty());
  return {ret, b.in_pos, std::vector<uint8_t>(out.get(), out.get() + b.out_pos)};
}

class XzHost32 : public ::testing::TestWithParam<const char*> {};

TEST_P(XzHost32, DecodesWithAndWithoutLimit) {
  static_assert(sizeof(size_t) == 4 && sizeof(void*) == 4, "an i386 build");
  const std::string name = GetParam();
  const std::vector<uint8_t> plain = read_file(name + ".bin");
  std::vector<uint8_t> stream = read_file(name + ".xz");
  const size_t stream_size = stream.size();
  stream.insert(stream.end(), {0x12, 0x34, 0x56, 0x78});  // a size word behind it

  for (size_t field : {plain.size(), size_t{0xFFFFFFFFu}}) {
    const Result r = decode(stream, stream.size(), plain.size(), field);
    ASSERT_EQ(r.ret, XZ_STREAM_END) << name << " out_size " << field;
    EXPECT_EQ(r.in_pos, stream_size);
    EXPECT_TRUE(r.out == plain);
  }
  if (!plain.empty()) {
    EXPECT_EQ(decode(stream, stream.size(), plain.size() - 1, plain.size() - 1).ret, XZ_BUF_ERROR);
  }
  for (size_t cut : {size_t{0}, size_t{11}, stream_size / 2, stream_size - 1}) {
    const xz_ret ret = decode(stream, cut, plain.size(), 0xFFFFFFFFu).ret;
    EXPECT_TRUE(ret == XZ_DATA_ERROR || ret == XZ_BUF_ERROR) << name << " cut at " << cut;
  }
}

INSTANTIATE_TEST_SUITE_P(Streams, XzHost32, ::testing::Values("arm", "random", "blocks", "empty"));

}  // namespace

extern "C" void* boot_heap_alloc(int32_t size) {
  if (size < 0) return nullptr;
  void* p = malloc(static_cast<size_t>(size) + 1);
  live.insert(p);
  return p;
}

extern "C" void boot_heap_free(void* p) {
  if (live.erase(p) != 1) ADD_FAILURE() << "free of a block that is not live";
  free(p);
}
