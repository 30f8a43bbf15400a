// The byte-wise string routines against the host C library, on unaligned
// pointers, overlapping ranges, bytes of 0x80 and above, and zero lengths.
#include <gtest/gtest.h>

#include <stdint.h>
#include <string.h>

#include <vector>

#include "lib/boot_string.h"

namespace {

int sign_of(int v) {
  return (v > 0) - (v < 0);
}

// A buffer with a fixed pattern that shows any byte written out of place.
std::vector<unsigned char> pattern(size_t size) {
  std::vector<unsigned char> b(size);
  for (size_t i = 0; i < size; ++i) {
    b[i] = static_cast<unsigned char>(0x80 + i * 7);
  }
  return b;
}

// Texts with bytes >= 0x80 and embedded duplicates, for length and search
// routines; each is searched at every offset.
const char* const texts[] = {
    "",
    "a",
    "hello, world",
    "\x80\xff\x01 high bytes \xfe",
    "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa",
};

TEST(StringRoutines, LengthsMatchLibcAtEveryOffset) {
  for (const char* text : texts) {
    for (size_t offset = 0; offset <= strlen(text); ++offset) {
      const char* s = text + offset;
      SCOPED_TRACE(testing::Message() << "text \"" << text << "\" offset " << offset);
      EXPECT_EQ(boot_strlen(s), strlen(s));
      for (size_t max : {size_t{0}, size_t{1}, size_t{3}, strlen(s), strlen(s) + 1, SIZE_MAX}) {
        EXPECT_EQ(boot_strnlen(s, max), strnlen(s, max)) << "max " << max;
      }
    }
  }
}

TEST(StringRoutines, StrnlenReadsNothingPastItsLimit) {
  // No terminator within the bound: the routine must stop at max_length
  // (ASan reports any read of the byte after the array).
  const char unterminated[5] = {'a', 'b', 'c', 'd', 'e'};
  EXPECT_EQ(boot_strnlen(unterminated, sizeof unterminated), 5u);
  EXPECT_EQ(boot_memchr(unterminated, 'x', sizeof unterminated), nullptr);
}

TEST(StringRoutines, SearchesMatchLibc) {
  // Values above 0xFF and negative ones are converted to a byte, as in C.
  const int values[] = {0, 'a', 'o', 'l', 'z', 0x80, 0xff, -1, 0x100 + 'o', -256};
  for (const char* text : texts) {
    const size_t length = strlen(text);
    for (size_t offset = 0; offset <= length; ++offset) {
      const char* s = text + offset;
      for (int value : values) {
        SCOPED_TRACE(testing::Message() << "text \"" << text << "\" offset " << offset
                                        << " value " << value);
        EXPECT_EQ(boot_strchr(s, value), strchr(s, value));
        EXPECT_EQ(boot_strrchr(s, value), strrchr(s, value));
        for (size_t n = 0; n <= length - offset + 1; ++n) {
          EXPECT_EQ(boot_memchr(s, value, n), memchr(s, value, n)) << "n " << n;
        }
      }
    }
  }
}

TEST(StringRoutines, ComparisonsOrderBytesAsUnsigned) {
  struct Case {
    const char* a;
    const char* b;
  };
  const Case cases[] = {
      {"", ""},         {"a", "a"},        {"a", "b"},     {"b", "a"},
      {"", "a"},        {"a", ""},         {"abc", "ab"},  {"ab", "abc"},
      {"\x80", "a"},    {"a", "\xff"},     {"\x7f", "\x80"}, {"x\xfe", "x\x01"},
      {"same\x90", "same\x90"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "\"" << c.a << "\" vs \"" << c.b << "\"");
    EXPECT_EQ(sign_of(boot_strcmp(c.a, c.b)), sign_of(strcmp(c.a, c.b)));
    const size_t n = std::min(strlen(c.a), strlen(c.b)) + 1;
    for (size_t k = 0; k <= n; ++k) {
      EXPECT_EQ(sign_of(boot_memcmp(c.a, c.b, k)), sign_of(memcmp(c.a, c.b, k))) << "n " << k;
    }
  }
}

TEST(StringRoutines, MemcmpFindsTheFirstDifferenceAtAnyAlignment) {
  auto a = pattern(64);
  for (size_t offset = 0; offset < 4; ++offset) {
    for (size_t where = 0; where < 40; ++where) {
      auto b = a;
      b[offset + where] ^= 0x81;  // flips the top bit too
      for (size_t n : {where, where + 1, size_t{40}}) {
        EXPECT_EQ(sign_of(boot_memcmp(a.data() + offset, b.data() + offset, n)),
                  sign_of(memcmp(a.data() + offset, b.data() + offset, n)))
            << "offset " << offset << " difference at " << where << " n " << n;
      }
    }
  }
}

TEST(StringRoutines, MemsetAndMemcpyWriteExactlyTheirRange) {
  const auto source = pattern(64);
  for (size_t dest = 0; dest < 8; ++dest) {
    for (size_t src = 0; src < 8; ++src) {
      for (size_t n = 0; n <= 40; ++n) {
        SCOPED_TRACE(testing::Message() << "dest " << dest << " src " << src << " n " << n);
        std::vector<unsigned char> got(64, 0x5A), want(64, 0x5A);
        EXPECT_EQ(boot_memcpy(got.data() + dest, source.data() + src, n), got.data() + dest);
        memcpy(want.data() + dest, source.data() + src, n);
        EXPECT_EQ(got, want);

        EXPECT_EQ(boot_memset(got.data() + dest, 0x1AB, n), got.data() + dest);
        memset(want.data() + dest, 0x1AB, n);
        EXPECT_EQ(got, want);
      }
    }
  }
  // A zero length touches nothing, not even through a null pointer.
  EXPECT_EQ(boot_memcpy(nullptr, nullptr, 0), nullptr);
  EXPECT_EQ(boot_memset(nullptr, 0, 0), nullptr);
  EXPECT_EQ(boot_memmove(nullptr, nullptr, 0), nullptr);
}

TEST(StringRoutines, MemmoveHandlesEveryOverlap) {
  // Every source and destination in a small buffer: overlap with the
  // destination below the source, above it, equal to it, and none.
  for (size_t dest = 0; dest < 20; ++dest) {
    for (size_t src = 0; src < 20; ++src) {
      for (size_t n = 0; n <= 20; ++n) {
        auto got = pattern(48);
        auto want = got;
        EXPECT_EQ(boot_memmove(got.data() + dest, got.data() + src, n), got.data() + dest);
        memmove(want.data() + dest, want.data() + src, n);
        ASSERT_EQ(got, want) << "dest " << dest << " src " << src << " n " << n;
      }
    }
  }
}

}  // namespace
