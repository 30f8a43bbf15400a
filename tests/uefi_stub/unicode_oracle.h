// Independent UTF-8 and UTF-16 encoders for the tests: random scalar
// values, encoded here, against what the stub's formatter and console make.
#pragma once

#include <stdint.h>

#include <random>
#include <string>

namespace unicode_oracle {

inline void append_utf8(std::string& out, uint32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

inline void append_utf16(std::u16string& out, uint32_t c) {
  if (c < 0x10000) {
    out.push_back(static_cast<char16_t>(c));
  } else {
    out.push_back(static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)));
    out.push_back(static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
  }
}

// A random scalar value other than 0, from each encoding length about
// equally often.
inline uint32_t random_scalar(std::mt19937& rng) {
  for (;;) {
    uint32_t c;
    switch (rng() % 4) {
      case 0:
        c = 1 + rng() % 0x7F;
        break;
      case 1:
        c = 0x80 + rng() % (0x800 - 0x80);
        break;
      case 2:
        c = 0x800 + rng() % (0x10000 - 0x800);
        break;
      default:
        c = 0x10000 + rng() % (0x110000 - 0x10000);
        break;
    }
    if (c < 0xD800 || c > 0xDFFF) {
      return c;
    }
  }
}

}  // namespace unicode_oracle
