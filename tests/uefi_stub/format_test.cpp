// The stub's formatter against its own rules and, where those agree with C,
// against the host's snprintf.
#include <gtest/gtest.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "tests/uefi_stub/unicode_oracle.h"
#include "uefi_stub/efi.h"
#include "uefi_stub/format.h"

namespace {

// The text is what was stored and the length is what snprintf returned. They are kept apart
// because the returned length counts the complete output even when the buffer cuts it.
struct formatted {
  std::string text;
  uint32_t length;
};

// Formats into a 256-byte buffer.
template <typename... Args>
formatted F(const char* format, Args... args) {
  char buf[256];
  const uint32_t n = uefi_stub::snprintf(buf, sizeof buf, format, args...);
  // The std::string ends at the first zero byte, so output with an embedded zero has to be checked
  // on a raw buffer, as StringsAndCharacters does.
  return {std::string(buf), n};
}

struct expectation {
  formatted got;
  std::string want;
  uint32_t want_length;
};

// Uses EXPECT rather than ASSERT, so one run reports every bad row. The row index is printed
// because the reported source position is the same for all rows.
void check_table(const std::vector<expectation>& table) {
  for (size_t i = 0; i < table.size(); ++i) {
    EXPECT_EQ(table[i].got.text, table[i].want) << "row " << i;
    EXPECT_EQ(table[i].got.length, table[i].want_length) << "row " << i;
  }
}

// Builds a row for output that fits the buffer, where the returned length must equal the size of
// the text. That size is in bytes, so a two-byte UTF-8 character counts as 2.
expectation E(formatted got, std::string want) {
  const uint32_t n = static_cast<uint32_t>(want.size());
  return {got, want, n};
}

// Short modifiers truncate the argument first: 200 as hhd is 200 - 256 = -56, 300 as hhu is 44 and
// 70000 as hu is 4464. A '-' flag overrides '0', a negative '*' width means left alignment, and a
// negative '*' precision counts as none. The width includes sign and prefix, so "%#06x" of 255 is
// "0x00ff". Unlike C, '#' gives a zero its prefix, "0x0", but an explicit precision of 0 still
// leaves a zero empty.
TEST(Format, IntegerDirectives) {
  check_table({
      E(F("%d", INT32_MIN), "-2147483648"),
      E(F("%lld", INT64_MIN), "-9223372036854775808"),
      E(F("%llu", UINT64_MAX), "18446744073709551615"),
      E(F("%05d", -42), "-0042"),
      E(F("%5.3d", 7), "  007"),
      E(F("%-4d|", 5), "5   |"),
      E(F("%+d", 5), "+5"),
      E(F("% d", 5), " 5"),
      E(F("%+ d", 5), "+5"),
      E(F("%+u", 5), "5"),
      E(F("% u", 5), "5"),
      E(F("%hhd", 200), "-56"),
      E(F("%hhu", 300), "44"),
      E(F("%hu", 70000), "4464"),
      E(F("%hd", 0x8000), "-32768"),
      E(F("%ld", -7), "-7"),
      E(F("%x", 0), "0"),
      E(F("%#x", 0), "0x0"),
      E(F("%#.0x", 0), ""),
      E(F("%.0d", 0), ""),
      E(F("%.0hhu", 0), ""),
      E(F("%.0hhu", 24), "24"),
      E(F("%#o", 8), "010"),
      E(F("%#o", 0), "0"),
      E(F("%#X", 255), "0XFF"),
      E(F("%x", 0xDEADBEEF), "deadbeef"),
      E(F("%llX", 0x0123456789ABCDEFull), "123456789ABCDEF"),
      E(F("%llo", UINT64_MAX), "1777777777777777777777"),
      E(F("%#06x", 255), "0x00ff"),
      E(F("%-#8x|", 255), "0xff    |"),
      E(F("%0-5d|", 3), "3    |"),
      E(F("%*d", -4, 1), "1   "),
      E(F("%.*d", -1, 0), "0"),
      E(F("%.*d", 3, 5), "005"),
      E(F("%*.*u", 6, 4, 9u), "  0009"),
      E(F("%i", -1), "-1"),
  });
}

// Pointers print with at least 8 hex digits unless a precision says otherwise: 0x1234 gives
// "00001234", but "1234" with "%.2p". The 0x prefix appears only with '#', and '+' has no effect.
// In the last row the 7 after the pointer shows that "ll" did not make the formatter take too much
// from the argument list.
TEST(Format, PointerDirective) {
  check_table({
      E(F("%p", reinterpret_cast<void*>(0x1234)), "00001234"),
      E(F("%#p", reinterpret_cast<void*>(0x1234)), "0x00001234"),
      E(F("%010p", reinterpret_cast<void*>(0x1234)), "0000001234"),
      E(F("%p", reinterpret_cast<void*>(0xFFFFFFFF)), "ffffffff"),
      E(F("%+p", reinterpret_cast<void*>(1)), "00000001"),
      E(F("%.2p", reinterpret_cast<void*>(0x1234)), "1234"),
      // Modifiers are ignored: the argument is one 32-bit pointer.
      E(F("%llp %d", reinterpret_cast<void*>(0xAB), 7), "000000ab 7"),
  });
}

// The '0' flag pads text with spaces, not zeros, and a precision does not affect %c. A null string
// prints as "(null)" only if the precision leaves room for all six characters: 3 gives nothing, 6
// gives the whole word.
TEST(Format, StringsAndCharacters) {
  const char* null_string = nullptr;
  check_table({
      E(F("%05s", "ab"), "   ab"),
      E(F("%.2s", "abc"), "ab"),
      E(F("%s", null_string), "(null)"),
      E(F("%.3s", null_string), ""),
      E(F("%.6s", null_string), "(null)"),
      E(F("%8s", null_string), "  (null)"),
      E(F("%-4s|", "x"), "x   |"),
      E(F("%c%c", 'o', 'k'), "ok"),
      E(F("%3c|%-3c|", 'a', 'b'), "  a|b  |"),
      E(F("%.0c", 'z'), "z"),
      E(F("%+05c", 'q'), "    q"),
  });
  // %c of 0 stores the 0 byte itself.
  char buf[8];
  // The 'x' fill shows that the terminator after 'b' was really written. The embedded zero counts
  // towards the length of 3.
  memset(buf, 'x', sizeof buf);
  EXPECT_EQ(uefi_stub::snprintf(buf, sizeof buf, "a%cb", 0), 3u);
  EXPECT_EQ(memcmp(buf, "a\0b\0", 4), 0);
}

TEST(Format, Utf16Strings) {
  const CHAR16 grin[] = {0x0048, 0xD83D, 0xDE00, 0};
  const CHAR16 lone_low[] = {0xDC00, 0};
  const CHAR16 lone_high[] = {0xD800, 0x0041, 0};
  const CHAR16 pair_only[] = {0xD83D, 0xDE00, 0};
  const CHAR16 mixed[] = {'a', 0x00E9, 0x20AC, 0};
  const CHAR16* null_units = nullptr;
  // Units with no terminator, in a buffer of exactly their size: a
  // precision that they fill ends the reading there.
  const std::unique_ptr<CHAR16[]> unterminated(new CHAR16[2]{'o', 0x00E9});
  const std::unique_ptr<CHAR16[]> no_units(new CHAR16[0]);
  check_table({
      E(F("%.*ls", 3, unterminated.get()), "o\xC3\xA9"),
      E(F("%.0ls", no_units.get()), ""),
      E(F("%ls", grin), "H\xF0\x9F\x98\x80"),
      E(F("%ls", lone_low), "\xEF\xBF\xBD"),
      E(F("%ls", lone_high), "\xEF\xBF\xBD" "A"),
      E(F("%.3ls", pair_only), ""),
      E(F("%.3ls", lone_high), ""),
      E(F("%.4ls", lone_high), "\xEF\xBF\xBD" "A"),
      E(F("%.4ls", mixed), "a\xC3\xA9"),
      E(F("%.6ls", mixed), "a\xC3\xA9\xE2\x82\xAC"),
      E(F("%8ls|", mixed), "  a\xC3\xA9\xE2\x82\xAC|"),
      E(F("%-7ls|", mixed), "a\xC3\xA9\xE2\x82\xAC |"),
      E(F("%ls", null_units), "(null)"),
      E(F("%.5ls", null_units), ""),
      E(F("%lc", 0x00E9), "\xC3\xA9"),
      E(F("%lc", 0xD800), "\xEF\xBF\xBD"),
      E(F("%lc", 0x1F600), "\xEF\x98\x80"),  // only the low 16 bits: U+F600
      E(F("%3lc|", 'x'), "  x|"),
      E(F("%lc", 0), ""),
  });
}

// Buffer sizes: nothing at 0, only the terminator at 1, cuts elsewhere; the
// result is always the complete length.
TEST(Format, BufferSizes) {
  struct row {
    uint32_t size;
    const char* want;  // buffer content
  };
  // "abc" needs 4 bytes with its terminator, so sizes 1 to 3 cut it, size 4 fits exactly and size
  // 5 leaves one byte over.
  const row rows[] = {{1, ""}, {2, "a"}, {3, "ab"}, {4, "abc"}, {5, "abc"}};
  for (const row& r : rows) {
    char buf[8];
    memset(buf, 'x', sizeof buf);
    EXPECT_EQ(uefi_stub::snprintf(buf, r.size, "%s", "abc"), 3u);
    EXPECT_STREQ(buf, r.want);
    // Only bytes from r.size onwards must keep the fill. An unused byte inside the size is not
    // checked, since the formatter may write there.
    for (uint32_t i = r.size; i < sizeof buf; ++i) {
      EXPECT_EQ(buf[i], 'x') << "size " << r.size << " byte " << i;
    }
  }
  char untouched = 'x';
  EXPECT_EQ(uefi_stub::snprintf(&untouched, 0, "%d", 12345), 5u);
  EXPECT_EQ(untouched, 'x');
  // A null buffer is allowed when the size is 0, which lets a caller measure the output first.
  EXPECT_EQ(uefi_stub::snprintf(nullptr, 0, "%s%d", "abc", 42), 5u);

  // Huge widths are counted, not written, past the buffer.
  char small[4];
  // The padding comes first, so the 4-byte buffer holds three spaces and the terminator, while the
  // digit lies far past its end and is only counted.
  EXPECT_EQ(uefi_stub::snprintf(small, sizeof small, "%100000000d", 1), 100000000u);
  EXPECT_STREQ(small, "   ");
}

// Three UTF-16 units of two UTF-8 bytes each into 4 bytes: the second
// character does not fit with its terminator and the third lies beyond.
TEST(Format, Utf16CutNeverSplitsACharacter) {
  const CHAR16 e3[] = {0x00E9, 0x00E9, 0x00E9, 0};
  unsigned char buf[6];
  memset(buf, 0x5A, sizeof buf);
  EXPECT_EQ(uefi_stub::snprintf(reinterpret_cast<char*>(buf), 4, "%ls", e3), 6u);
  // The first character fills bytes 0 and 1. The second would need bytes 2 and 3 plus a terminator
  // at 4, outside the size, so the text ends at byte 2. Byte 3 is expected to be zero rather than
  // the 0x5A fill, and bytes 4 and 5 must be untouched.
  const unsigned char want[6] = {0xC3, 0xA9, 0x00, 0x00, 0x5A, 0x5A};
  EXPECT_EQ(memcmp(buf, want, sizeof want), 0);
}

// Random UTF-16 strings (surrogates, lone halves and all) cut at random
// sizes: the stored text is the longest prefix of the complete conversion
// that ends on a character boundary and leaves room for the terminator, and
// nothing is written past the size.
TEST(Format, Utf16CutsAtRandomSizes) {
  std::mt19937 rng(12345);
  // The pool holds the last and first values around each change of UTF-8 length (0x7F and 0x80,
  // 0x7FF and 0x800) and both ends of each surrogate range. It has no 0, so the string ends only
  // at units[n].
  const CHAR16 pool[] = {'a', 'Z', 0x7F, 0x80, 0x7FF, 0x800, 0xFFFF, 0xD800, 0xDBFF, 0xDC00, 0xDFFF, 0xE9};
  for (int round = 0; round < 3000; ++round) {
    CHAR16 units[12];
    const int n = static_cast<int>(rng() % 11);
    for (int i = 0; i < n; ++i) {
      units[i] = pool[rng() % (sizeof pool / sizeof pool[0])];
    }
    units[n] = 0;
    // At most 10 units of up to 3 bytes each make 30 bytes, so this conversion is not cut and can
    // serve as the reference.
    char full[64];
    const uint32_t full_length = uefi_stub::snprintf(full, sizeof full, "%ls", units);
    ASSERT_EQ(strlen(full), full_length);

    // Sizes run from 0 to 15 in a 24-byte buffer, which leaves at least 9 filled bytes to reveal a
    // write past the size.
    const uint32_t size = static_cast<uint32_t>(rng() % 16);
    char buf[24];
    memset(buf, 0x5A, sizeof buf);
    ASSERT_EQ(uefi_stub::snprintf(buf, size, "%ls", units), full_length);
    for (uint32_t i = size; i < sizeof buf; ++i) {
      ASSERT_EQ(buf[i], 0x5A) << "write past size " << size;
    }
    // At size 0 the buffer has no terminator, so strlen would run off its end, and size - 1 below
    // would wrap around.
    if (size == 0) {
      continue;
    }
    const size_t stored = strlen(buf);
    // Longest boundary prefix of length <= size - 1.
    size_t best = 0;
    for (size_t cut = 0; cut <= full_length && cut <= size - 1; ++cut) {
      // UTF-8 continuation bytes have the form 10xxxxxx, so a cut in front of one would split a
      // character. For the bytes C3 A9 and size 2, cut 1 lands on A9 and is refused, which leaves
      // 0 as the longest prefix.
      const bool boundary = cut == full_length || (static_cast<unsigned char>(full[cut]) & 0xC0) != 0x80;
      if (boundary) {
        best = cut;
      }
    }
    ASSERT_EQ(stored, best) << "size " << size;
    ASSERT_EQ(memcmp(buf, full, stored), 0);
  }
}

// Output stops at the first directive the formatter does not accept, and the rest of the format is
// dropped: "x%fy" gives "x", without the 'y'. The returned length covers only the text before that
// point. The same holds for a directive cut off by the end of the string and for "%5%", as only a
// bare "%%" prints a percent sign.
TEST(Format, UnknownConversionEndsTheText) {
  check_table({
      {F("abc%"), "abc", 3},
      {F("a%5%b"), "a", 1},
      {F("x%fy", 1.0), "x", 1},
      {F("%d%n", 5, nullptr), "5", 1},
      {F("%zu", 5u), "", 0},
      {F("%Lx", 5u), "", 0},
      {F("%jd|%qd|%td", 5, 6, 7), "", 0},
      {F("100%%"), "100%", 4},
      {F("%%%d", 3), "%3", 2},
      {F("%-"), "", 0},
      {F("%ll"), "", 0},
  });
}

// ---------------------------------------------------------------------------
// Against the host's printf, where the two agree: every flag set, widths and
// precisions (digits and '*'), every modifier, for d i u o x X.

template <typename... Args>
void expect_same_as_host(uint32_t size, const char* format, Args... args) {
  // Both buffers get the same fill and are compared over all 128 bytes, not just the text, so a
  // misplaced terminator or a write past size shows up as well. The size passed in must not exceed
  // 128.
  char mine[128];
  char host[128];
  memset(mine, 0x5A, sizeof mine);
  memset(host, 0x5A, sizeof host);
  const uint32_t n = uefi_stub::snprintf(mine, size, format, args...);
  const int h = ::snprintf(host, size, format, args...);
  ASSERT_EQ(n, static_cast<uint32_t>(h)) << format;
  ASSERT_EQ(memcmp(mine, host, sizeof mine), 0) << format << " -> '" << host << "' vs '" << mine << "'";
}

uint64_t random_value(std::mt19937_64& rng) {
  // Random bit length, so that short and long numbers are both common.
  const unsigned bits = static_cast<unsigned>(rng() % 65);
  const uint64_t v = rng();
  return bits == 64 ? v : (v & ((1ull << bits) - 1));
}

TEST(Format, MatchesHostPrintfForIntegers) {
  std::mt19937_64 rng(99);
  const char* flag_sets[32];
  std::vector<std::string> flag_storage;
  for (int mask = 0; mask < 32; ++mask) {
    std::string s;
    const char flags[] = "-0+ #";
    for (int b = 0; b < 5; ++b) {
      // Each bit of the mask selects one flag: mask 5 has bits 0 and 2 set and gives "-+".
      if (mask & (1 << b)) {
        s.push_back(flags[b]);
      }
    }
    flag_storage.push_back(s);
  }
  // The pointers are taken in a second loop, once the vector has stopped growing. Taken earlier,
  // they could dangle, because a reallocation moves the strings.
  for (int mask = 0; mask < 32; ++mask) {
    flag_sets[mask] = flag_storage[static_cast<size_t>(mask)].c_str();
  }
  const char* widths[] = {"", "0", "1", "5", "23", "*"};
  const char* precisions[] = {"", ".", ".0", ".1", ".3", ".22", ".*"};
  const char* modifiers[] = {"", "hh", "h", "l", "ll"};
  const char conversions[] = "diuoxX";
  const uint64_t fixed_values[] = {0, 1, 9, 10, 0x7F, 0x80, 0xFF, 0x7FFF, 0x8000, 0xFFFF,
                                   0x7FFFFFFF, 0x80000000, 0xFFFFFFFF, 0x8000000000000000ull,
                                   UINT64_MAX, 10000000000000000000ull};
  // The loops visit 32 * 6 * 7 * 5 * 6 = 40320 formats with three values each. The generator is
  // seeded with a constant, so a failing case comes back on the next run.
  for (const char* flags : flag_sets) {
    for (const char* width : widths) {
      for (const char* precision : precisions) {
        for (const char* modifier : modifiers) {
          for (int c = 0; conversions[c] != 0; ++c) {
            const char conversion = conversions[c];
            char format[32];
            ::snprintf(format, sizeof format, "<%%%s%s%s%s%c>", flags, width, precision, modifier,
                       conversion);
            const bool alternate_hex = strchr(flags, '#') != nullptr && (conversion == 'x' || conversion == 'X');
            for (int k = 0; k < 3; ++k) {
              // The first round picks a boundary value from the table, and the other two use
              // random ones.
              uint64_t value = k == 0 ? fixed_values[rng() % (sizeof fixed_values / sizeof fixed_values[0])]
                                      : random_value(rng);
              // The one place where the two differ: '#' gives a zero "0x0".
              const uint64_t significant = strcmp(modifier, "ll") == 0  ? value
                                           : strcmp(modifier, "hh") == 0 ? (value & 0xFF)
                                           : strcmp(modifier, "h") == 0  ? (value & 0xFFFF)
                                                                         : (value & 0xFFFFFFFF);
              // The test looks at the value left after the modifier has truncated it: 0x100 under
              // "hh" is 0, so setting the low bit makes it 0x101, which prints as 1 on both sides.
              if (alternate_hex && significant == 0) {
                value |= 1;
              }
              // Widths run from -20 to 20 and precisions from -5 to 24, so a '*' also receives
              // negative values, meaning left alignment and no precision.
              const int32_t w = static_cast<int32_t>(rng() % 41) - 20;
              const int32_t p = static_cast<int32_t>(rng() % 30) - 5;
              const uint32_t size = static_cast<uint32_t>(rng() % 40);
              const bool star_w = width[0] == '*';
              const bool star_p = strchr(precision, '*') != nullptr;
              // The variadic argument must have the size the directive reads: 64 bits for "ll" and
              // 32 for the others, "l" included. Any '*' values go before it, width first.
              if (strcmp(modifier, "ll") == 0) {
                const unsigned long long v = value;
                if (star_w && star_p) {
                  expect_same_as_host(size, format, w, p, v);
                } else if (star_w) {
                  expect_same_as_host(size, format, w, v);
                } else if (star_p) {
                  expect_same_as_host(size, format, p, v);
                } else {
                  expect_same_as_host(size, format, v);
                }
              } else {
                const unsigned v = static_cast<unsigned>(value);
                if (star_w && star_p) {
                  expect_same_as_host(size, format, w, p, v);
                } else if (star_w) {
                  expect_same_as_host(size, format, w, v);
                } else if (star_p) {
                  expect_same_as_host(size, format, p, v);
                } else {
                  expect_same_as_host(size, format, v);
                }
              }
              // A failed ASSERT in the helper returns only from the helper, so the test has to
              // stop itself here to avoid a flood of further failures.
              if (HasFatalFailure()) {
                return;
              }
            }
          }
        }
      }
    }
  }
}

TEST(Format, MatchesHostPrintfForStringsAndCharacters) {
  const char* formats[] = {"%s", "%5s", "%-5s|", "%.0s", "%.2s", "%8.3s", "%-8.3s|", "%*s", "%.*s",
                           "%c", "%4c", "%-4c|", "%*c"};
  const char* strings[] = {"", "a", "hello", "a longer string than the width"};
  for (const char* format : formats) {
    for (const char* s : strings) {
      for (uint32_t size = 0; size < 12; ++size) {
        const bool star = strchr(format, '*') != nullptr;
        if (strchr(format, 'c') != nullptr) {
          if (star) {
            // A width of -3 pads on the right and 6 pads on the left.
            expect_same_as_host(size, format, -3, 'q');
            expect_same_as_host(size, format, 6, 'q');
          } else {
            // The empty string would supply a zero byte here, so 'x' takes its place.
            expect_same_as_host(size, format, s[0] != 0 ? s[0] : 'x');
          }
        } else if (star) {
          // The star is a width in "%*s" and a precision in "%.*s", so -3 means left alignment in
          // the first and no limit in the second.
          expect_same_as_host(size, format, 3, s);
          expect_same_as_host(size, format, -3, s);
        } else {
          expect_same_as_host(size, format, s);
        }
        if (HasFatalFailure()) {
          return;
        }
      }
    }
  }
}

// The division-free decimal conversion at and around every power of ten and
// of two, and over many random values, against the host.
TEST(Format, DecimalConversionIsExact) {
  std::vector<uint64_t> values;
  uint64_t p = 1;
  for (int i = 0; i < 20; ++i) {
    values.push_back(p - 1);
    values.push_back(p);
    values.push_back(p + 1);
    // 10^19 still fits in 64 bits but 10^20 does not, so the last round skips the multiplication.
    if (i < 19) {
      p *= 10;
    }
  }
  for (int b = 0; b < 64; ++b) {
    const uint64_t v = 1ull << b;
    values.push_back(v - 1);
    values.push_back(v);
    values.push_back(v + 1);
  }
  values.push_back(UINT64_MAX);
  values.push_back(UINT64_MAX - 1);
  // Each 16-bit piece at its extremes.
  for (int piece = 0; piece < 4; ++piece) {
    // For piece 1 these are 0xFFFF0000 and its complement 0xFFFFFFFF0000FFFF: one piece full with
    // the others empty, then the reverse.
    values.push_back(0xFFFFull << (16 * piece));
    values.push_back(~(0xFFFFull << (16 * piece)));
  }
  std::mt19937_64 rng(7);
  for (int i = 0; i < 200000; ++i) {
    values.push_back(random_value(rng));
  }
  for (uint64_t v : values) {
    char mine[32];
    char host[32];
    uefi_stub::snprintf(mine, sizeof mine, "%llu", static_cast<unsigned long long>(v));
    ::snprintf(host, sizeof host, "%llu", static_cast<unsigned long long>(v));
    ASSERT_STREQ(mine, host);
    // Read as signed, values from 2^63 up become negative, so the same list also tests the minus
    // sign and INT64_MIN.
    uefi_stub::snprintf(mine, sizeof mine, "%lld", static_cast<long long>(v));
    ::snprintf(host, sizeof host, "%lld", static_cast<long long>(v));
    ASSERT_STREQ(mine, host);
  }
}

}  // namespace

namespace {

// %ls of random valid UTF-16 gives the UTF-8 encoding of the same scalar
// values; %lc of a unit outside the surrogates gives its encoding.
TEST(Format, Utf16ToUtf8MatchesAnIndependentEncoder) {
  std::mt19937 rng(77);
  for (int round = 0; round < 2000; ++round) {
    std::u16string units;
    std::string want;
    const int n = static_cast<int>(rng() % 40);
    for (int i = 0; i < n; ++i) {
      // The comparison below needs scalars other than 0, since a zero unit would end the %ls
      // string early while the expected text went on.
      const uint32_t c = unicode_oracle::random_scalar(rng);
      unicode_oracle::append_utf16(units, c);
      unicode_oracle::append_utf8(want, c);
    }
    // The buffer has exactly the room for the expected text and its terminator, so the whole text
    // must fit without any slack.
    std::vector<char> buf(want.size() + 1);
    const uint32_t length = uefi_stub::snprintf(buf.data(), static_cast<uint32_t>(buf.size()), "%ls",
                                                reinterpret_cast<const CHAR16*>(units.c_str()));
    ASSERT_EQ(length, want.size());
    ASSERT_EQ(std::string(buf.data()), want);

    const uint32_t c = unicode_oracle::random_scalar(rng) & 0xFFFF;
    // Keeping the low 16 bits can produce 0 or a surrogate, as 0x1D800 becomes 0xD800. Both are
    // skipped because %lc turns them into nothing and U+FFFD, not into their own encoding.
    if (c != 0 && (c < 0xD800 || c > 0xDFFF)) {
      std::string one;
      unicode_oracle::append_utf8(one, c);
      ASSERT_EQ(F("%lc", c).text, one);
    }
  }
}

}  // namespace
