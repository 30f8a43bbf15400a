// Decode throughput of the boot image's XZ decoder against liblzma on the
// same .xz file: output MB/s (10^6 bytes per second), best of several runs,
// both decoders writing into a preallocated buffer of the exact output size.
//
//   xz_bench FILE.xz [RUNS]
#include <lzma.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include <vector>

#include "lib/xz/xz.h"
#include "tools/host_file.h"

// Reads a whole .xz file into memory, times both decoders on it in turn and prints their best
// rates. An untimed liblzma decode comes first: its output size fixes both buffers and is what
// every timed run must reproduce. The heap functions give the boot decoder malloc and free in
// place of its bump heap.
extern "C" void* boot_heap_alloc(int32_t size) {
  return size < 0 ? nullptr : malloc(static_cast<size_t>(size));
}

extern "C" void boot_heap_free(void* p) { free(p); }

namespace {

double now_seconds() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// Size of the decoded stream: one untimed decode by liblzma.
bool decoded_size(const std::vector<uint8_t>& in, size_t* size) {
  // Room for 64 times the input plus 1 MiB: 1,000,000 bytes of input get 65,048,576. A stream that
  // expands further does not return LZMA_OK, so *size stays untouched.
  std::vector<uint8_t> out(in.size() * 64 + (1 << 20));
  size_t out_pos = 0;
  size_t in_pos = 0;
  uint64_t memlimit = UINT64_MAX;
  if (lzma_stream_buffer_decode(&memlimit, 0, nullptr, in.data(), &in_pos, in.size(), out.data(),
                                &out_pos, out.size()) != LZMA_OK) {
    return false;
  }
  *size = out_pos;
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    fprintf(stderr, "usage: xz_bench FILE.xz [RUNS]\n");
    return 1;
  }
  const int runs = argc > 2 ? atoi(argv[2]) : 7;
  std::vector<uint8_t> in;
  if (!read_file(argv[1], &in)) {
    fprintf(stderr, "xz_bench: cannot read %s\n", argv[1]);
    return 1;
  }
  size_t size = 0;
  if (!decoded_size(in, &size)) {
    fprintf(stderr, "xz_bench: liblzma cannot decode %s\n", argv[1]);
    return 1;
  }
  std::vector<uint8_t> ours(size), theirs(size);
  // Must precede the first decode, whose CRC32 checks read the table built here; done once,
  // outside the timing.
  xz_crc32_init();

  double best_ours = 1e30, best_theirs = 1e30;
  for (int run = 0; run < runs; ++run) {
    {
      const double t0 = now_seconds();
      // Single-call mode uses the output buffer as the dictionary, hence size 0. Setup and release
      // are timed because liblzma's one call includes its own.
      xz_dec* dec = xz_dec_init(XZ_SINGLE, 0);
      xz_buf b{in.data(), 0, in.size(), ours.data(), 0, ours.size()};
      const xz_ret ret = xz_dec_run(dec, &b);
      xz_dec_end(dec);
      const double t = now_seconds() - t0;
      if (ret != XZ_STREAM_END || b.out_pos != size) {
        fprintf(stderr, "xz_bench: our decoder failed (%d)\n", ret);
        return 1;
      }
      best_ours = t < best_ours ? t : best_ours;
    }
    {
      const double t0 = now_seconds();
      uint64_t memlimit = UINT64_MAX;
      size_t in_pos = 0, out_pos = 0;
      const lzma_ret ret = lzma_stream_buffer_decode(&memlimit, 0, nullptr, in.data(), &in_pos,
                                                     in.size(), theirs.data(), &out_pos, size);
      const double t = now_seconds() - t0;
      if (ret != LZMA_OK || out_pos != size) {
        fprintf(stderr, "xz_bench: liblzma failed (%d)\n", ret);
        return 1;
      }
      best_theirs = t < best_theirs ? t : best_theirs;
    }
  }
  // Each run overwrites both buffers, so this compares the last run's output.
  if (ours != theirs) {
    fprintf(stderr, "xz_bench: the two outputs differ\n");
    return 1;
  }
  const double mb = static_cast<double>(size) / 1e6;
  printf("xz decode: %zu bytes from %zu, best of %d runs\n", size, in.size(), runs);
  printf("  boot decoder: %8.1f MB/s\n", mb / best_ours);
  printf("  liblzma:      %8.1f MB/s\n", mb / best_theirs);
  // Time over time, so above 1 means the boot decoder is faster: 0.4 s for liblzma against 0.5 s
  // gives 0.80.
  printf("  ratio:        %8.2f\n", best_theirs / best_ours);
  return 0;
}
