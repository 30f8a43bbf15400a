// Reading a whole file on the host, for the host tools and benchmarks.
#pragma once

#include <stdint.h>
#include <stdio.h>

#include <vector>

// Appends the bytes of the file at path to *data; false when the file cannot
// be opened or read.
inline bool read_file(const char* path, std::vector<uint8_t>* data) {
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
