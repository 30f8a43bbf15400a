// xz-single IN OUT: decodes the .xz stream at the start of IN with the boot
// image's single-call decoder and writes the output to OUT.
//
// Exit status 0 when the stream decoded completely (XZ_STREAM_END); otherwise
// the xz_ret value, with its name on stderr (1 for a usage or file error).
// Bytes after the stream (a size word, padding) are ignored. The output
// buffer starts at eight times the input size and doubles while the decoder
// reports that the output does not fit.
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

#include <vector>

#include "lib/xz/xz.h"
#include "lib/xz/xz_ret_name.h"

extern "C" void* boot_heap_alloc(int32_t size) {
  return size < 0 ? nullptr : malloc(static_cast<size_t>(size));
}

extern "C" void boot_heap_free(void* p) { free(p); }

namespace {

bool read_file(const char* path, std::vector<uint8_t>* data) {
  FILE* f = fopen(path, "rb");
  if (f == nullptr) {
    return false;
  }
  uint8_t chunk[1 << 16];
  size_t n;
  while ((n = fread(chunk, 1, sizeof chunk, f)) > 0) {
    data->insert(data->end(), chunk, chunk + n);
  }
  const bool ok = ferror(f) == 0;
  fclose(f);
  return ok;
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
  xz_dec* dec = xz_dec_init(XZ_SINGLE, 0);
  if (dec == nullptr) {
    fprintf(stderr, "xz-single: %s\n", xz_ret_name(XZ_MEM_ERROR));
    return XZ_MEM_ERROR;
  }
  constexpr size_t kMaxOutput = size_t{1} << 40;
  size_t out_size = in.size() < (size_t{1} << 17) ? size_t{1} << 20 : in.size() * 8;
  xz_ret ret;
  std::vector<uint8_t> out;
  xz_buf b;
  for (;;) {
    out.assign(out_size, 0);
    b = xz_buf{in.data(), 0, in.size(), out.data(), 0, out.size()};
    ret = xz_dec_run(dec, &b);
    if (ret != XZ_BUF_ERROR || out_size >= kMaxOutput) {
      break;
    }
    out_size *= 2;
  }
  xz_dec_end(dec);
  if (ret != XZ_STREAM_END) {
    fprintf(stderr, "xz-single: %s\n", xz_ret_name(ret));
    return ret;
  }
  FILE* f = fopen(argv[2], "wb");
  if (f == nullptr || fwrite(out.data(), 1, b.out_pos, f) != b.out_pos || fclose(f) != 0) {
    fprintf(stderr, "xz-single: cannot write %s\n", argv[2]);
    return 1;
  }
  return 0;
}
