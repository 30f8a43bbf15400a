// The host side of the decoder's differential run (xz_arm_differential.sh),
// built twice: xz_arm_diff with the host's decoder as tests and tools use it,
// xz_arm_diff_portable with the image's forms of the hot helpers
// (XZ_PORTABLE), which must also leave the whole output room as the ARM code
// does.
//
//   xz_arm_diff make CASES [--stream FILE]... [--corpus DIR]...
//       writes the cases: every file of each DIR as it is (the fuzz corpus),
//       and each real stream FILE whole and with its output room one byte
//       short, cut at many lengths (footer and index included), with single
//       bits flipped and with short runs of bytes overwritten;
//   xz_arm_diff compare CASES RESULTS
//       decodes every case with the host decoder and compares result,
//       positions and output with the ARM program's record; prints each case
//       that differs and ends with "N cases, M differ" (status 1 when any
//       does, when a record is missing, or when the ARM side's heap or
//       output guard checks failed).
//
// The mutations come from a fixed generator, so every run has the same cases.
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "lib/xz/xz.h"
#include "tests/xz/xz_arm_cases.h"
#include "tests/xz/xz_counting_heap.h"
#include "tools/host_file.h"

namespace {

using bytes = std::vector<uint8_t>;

struct test_case {
  bytes input;
  uint32_t room;
};

// The host decoder on one case; the output room is a heap block of exactly
// the case's size, so that a write past it faults under the sanitizers.
xz_case_result decode(const test_case& c) {
  bytes out(c.room);
  out.reserve(1);
  xz_live_blocks = 0;
  xz_dec* dec = xz_dec_init(XZ_SINGLE, 0);
  xz_buf b{c.input.data(), 0, c.input.size(), out.data(), 0, c.room};
  xz_case_result r{};
  r.ret = xz_dec_run(dec, &b);
  xz_dec_end(dec);
  r.in_pos = static_cast<uint32_t>(b.in_pos);
  r.out_pos = static_cast<uint32_t>(b.out_pos);
  r.out_fnv1a = xz_case_fnv1a(out.data(), b.out_pos);
  r.out_crc32 = xz_crc32(out.data(), b.out_pos, 0);
  r.flags = (xz_live_blocks == 0 ? kXzCaseHeapReleased : 0) | kXzCaseGuardIntact;
  r.room_fnv1a = xz_case_fnv1a(out.data(), c.room);
  return r;
}

uint32_t next_random(uint32_t* state) {
  uint32_t x = *state;
  x ^= x << 13;
  x ^= x >> 17;
  x ^= x << 5;
  return *state = x;
}

// The cases made from one real stream. The damaged copies get the stream's
// output size and a little more as their room, so that their room is cheap
// to compare whole.
void add_stream_cases(const bytes& stream, uint32_t* random, std::vector<test_case>* cases) {
  const size_t n = stream.size();
  const xz_case_result whole = decode({stream, kXzCaseRoomMax});
  const uint32_t room = std::min(kXzCaseRoomMax, whole.out_pos + 256);
  cases->push_back({stream, room});
  cases->push_back({stream, whole.out_pos});
  if (whole.out_pos != 0) {
    cases->push_back({stream, whole.out_pos - 1});
  }
  // Cut: about 48 lengths over the whole stream, and every length in the
  // last 24 bytes (index and footer).
  const size_t step = std::max<size_t>(1, n / 48);
  for (size_t len = 0; len < n; len += step) {
    cases->push_back({bytes(stream.begin(), stream.begin() + len), room});
  }
  for (size_t len = n > 24 ? n - 24 : 0; len < n; ++len) {
    cases->push_back({bytes(stream.begin(), stream.begin() + len), room});
  }
  if (n == 0) {
    return;
  }
  // One bit flipped: at random places, and in the first and last 32 bytes.
  for (int i = 0; i < 96; ++i) {
    bytes b = stream;
    size_t at = next_random(random) % n;
    if (i < 16) {
      at = at % 32;
    } else if (i < 32) {
      at = n - 1 - at % 32;
    }
    b[std::min(at, n - 1)] ^= static_cast<uint8_t>(1u << (next_random(random) & 7));
    cases->push_back({b, room});
  }
  // One to eight bytes overwritten with random values.
  for (int i = 0; i < 16; ++i) {
    bytes b = stream;
    const size_t at = next_random(random) % n;
    const size_t len = 1 + next_random(random) % 8;
    for (size_t k = at; k < std::min(n, at + len); ++k) {
      b[k] = static_cast<uint8_t>(next_random(random));
    }
    cases->push_back({b, room});
  }
}

bool write_cases(const char* path, const std::vector<test_case>& cases) {
  FILE* f = fopen(path, "wb");
  if (f == nullptr) {
    return false;
  }
  const xz_cases_header header{kXzCasesMagic, static_cast<uint32_t>(cases.size())};
  bool ok = fwrite(&header, sizeof header, 1, f) == 1;
  for (const test_case& c : cases) {
    const xz_case_header h{static_cast<uint32_t>(c.input.size()), c.room};
    const uint8_t zeros[3] = {0, 0, 0};
    ok = ok && fwrite(&h, sizeof h, 1, f) == 1 &&
         fwrite(c.input.data(), 1, c.input.size(), f) == c.input.size() &&
         fwrite(zeros, 1, (0u - c.input.size()) & 3, f) == ((0u - c.input.size()) & 3);
  }
  return fclose(f) == 0 && ok;
}

bool read_cases(const char* path, std::vector<test_case>* cases) {
  bytes data;
  if (!read_file(path, &data) || data.size() < sizeof(xz_cases_header)) {
    return false;
  }
  xz_cases_header header;
  memcpy(&header, data.data(), sizeof header);
  if (header.magic != kXzCasesMagic) {
    return false;
  }
  size_t at = sizeof header;
  for (uint32_t i = 0; i < header.count; ++i) {
    xz_case_header h;
    if (data.size() - at < sizeof h) {
      return false;
    }
    memcpy(&h, data.data() + at, sizeof h);
    at += sizeof h;
    const size_t padded = (static_cast<size_t>(h.input_size) + 3) & ~size_t{3};
    if (data.size() - at < padded) {
      return false;
    }
    cases->push_back({bytes(data.begin() + at, data.begin() + at + h.input_size), h.output_room});
    at += padded;
  }
  return at == data.size();
}

int make(int argc, char** argv) {
  std::vector<test_case> cases;
  uint32_t random = 0x2545F491u;
  for (int i = 3; i + 1 < argc; i += 2) {
    const std::string option = argv[i];
    if (option == "--stream") {
      bytes stream;
      if (!read_file(argv[i + 1], &stream)) {
        fprintf(stderr, "xz_arm_diff: cannot read %s\n", argv[i + 1]);
        return 1;
      }
      add_stream_cases(stream, &random, &cases);
    } else if (option == "--corpus") {
      std::vector<std::string> files;
      for (const auto& entry : std::filesystem::directory_iterator(argv[i + 1])) {
        if (entry.is_regular_file()) {
          files.push_back(entry.path().string());
        }
      }
      std::sort(files.begin(), files.end());
      for (const std::string& file : files) {
        test_case c{{}, kXzCaseRoomMax};
        if (!read_file(file.c_str(), &c.input) || c.input.size() > kXzCaseInputMax) {
          fprintf(stderr, "xz_arm_diff: cannot take %s\n", file.c_str());
          return 1;
        }
        cases.push_back(std::move(c));
      }
    } else {
      fprintf(stderr, "xz_arm_diff: unknown option %s\n", argv[i]);
      return 2;
    }
  }
  if (!write_cases(argv[2], cases)) {
    fprintf(stderr, "xz_arm_diff: cannot write %s\n", argv[2]);
    return 1;
  }
  printf("xz_arm_diff: %zu cases\n", cases.size());
  return 0;
}

int compare(const char* cases_path, const char* results_path) {
  std::vector<test_case> cases;
  bytes results;
  if (!read_cases(cases_path, &cases) || !read_file(results_path, &results)) {
    fprintf(stderr, "xz_arm_diff: cannot read %s or %s\n", cases_path, results_path);
    return 1;
  }
  if (results.size() != cases.size() * sizeof(xz_case_result)) {
    fprintf(stderr, "xz_arm_diff: %zu results for %zu cases\n",
            results.size() / sizeof(xz_case_result), cases.size());
    return 1;
  }
  size_t differ = 0;
  for (size_t i = 0; i < cases.size(); ++i) {
    xz_case_result arm;
    memcpy(&arm, results.data() + i * sizeof arm, sizeof arm);
    xz_case_result host = decode(cases[i]);
#if !defined(XZ_PORTABLE)
    host.room_fnv1a = arm.room_fnv1a;
#endif
    if (memcmp(&arm, &host, sizeof arm) != 0 || arm.flags != kXzCaseFlagsGood) {
      ++differ;
      printf("case %zu (input %zu bytes, room %u): arm ret %u in %u out %u fnv %08x crc %08x flags %u;"
             " host ret %u in %u out %u fnv %08x crc %08x flags %u; room fnv arm %08x host %08x\n",
             i, cases[i].input.size(), cases[i].room, arm.ret, arm.in_pos, arm.out_pos,
             arm.out_fnv1a, arm.out_crc32, arm.flags, host.ret, host.in_pos, host.out_pos,
             host.out_fnv1a, host.out_crc32, host.flags, arm.room_fnv1a, host.room_fnv1a);
    }
  }
  printf("%zu cases, %zu differ\n", cases.size(), differ);
  return differ == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  xz_crc32_init();
  if (argc >= 3 && strcmp(argv[1], "make") == 0) {
    return make(argc, argv);
  }
  if (argc == 4 && strcmp(argv[1], "compare") == 0) {
    return compare(argv[2], argv[3]);
  }
  fprintf(stderr,
          "usage: xz_arm_diff make CASES [--stream FILE]... [--corpus DIR]...\n"
          "       xz_arm_diff compare CASES RESULTS\n");
  return 2;
}
