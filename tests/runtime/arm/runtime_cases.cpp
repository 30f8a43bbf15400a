// The runtime's division helpers and string routines on a real ARM core:
// table cases with results folded by the compiler, random cases checked
// through the division identity, and the string routines on unaligned
// buffers. Exit status 0 and the line "runtime: all passed" when every check
// holds.
#include <limits.h>
#include <stddef.h>
#include <stdint.h>

#include "lib/boot_string.h"
#include "lib/divide.h"
#include "tests/runtime/arm/test_io.h"

namespace {

// Operands together with the results expected for them, so one row serves the direct helper calls
// and the operators alike.
struct UnsignedCase {
  uint32_t numerator, denominator, quotient, remainder;
};

// Used to fill a constexpr table, so the division has to happen during compilation; a row with a
// zero divisor would not compile.
constexpr UnsignedCase unsigned_case(uint32_t n, uint32_t d) {
  return {n, d, n / d, n % d};
}

// Results are computed by the compiler, not by the helpers under test.
constexpr UnsignedCase unsigned_cases[] = {
    unsigned_case(0, 1),
    unsigned_case(1, 1),
    unsigned_case(0, 0xFFFFFFFF),
    unsigned_case(1, 0xFFFFFFFF),
    unsigned_case(0xFFFFFFFF, 1),
    unsigned_case(0xFFFFFFFF, 2),
    unsigned_case(0xFFFFFFFF, 3),
    unsigned_case(0xFFFFFFFF, 0xFFFFFFFF),
    unsigned_case(0xFFFFFFFE, 0xFFFFFFFF),
    unsigned_case(0x80000000, 1),
    unsigned_case(0x80000000, 0x80000000),
    unsigned_case(0x7FFFFFFF, 0x80000000),
    unsigned_case(0xFFFFFFFF, 0x80000000),
    unsigned_case(0xFFFFFFFF, 0x10000),
    unsigned_case(0xFFFFFFFF, 0xFFFF),
    unsigned_case(0x12345678, 0x1000),
    unsigned_case(0xDEADBEEF, 0x1234),
    unsigned_case(0xDEADBEEF, 0xDEADBEEE),
    unsigned_case(7, 2),
    unsigned_case(100, 7),
    unsigned_case(6, 7),
    unsigned_case(4096, 48),
    unsigned_case(0x40000000, 0x30),
};

// The signed counterpart. Quotients round toward zero and the remainder takes the numerator's
// sign: -7 / 2 gives -3 and -1.
struct SignedCase {
  int32_t numerator, denominator, quotient, remainder;
};

constexpr SignedCase signed_case(int32_t n, int32_t d) {
  return {n, d, n / d, n % d};
}

// The first row is written out because INT_MIN / -1 overflows and is not a constant expression. It
// must stay at index 0: check_division leaves out the operator test for that index.
constexpr SignedCase signed_cases[] = {
    // Wraps as the ABI defines it: no trap.
    {INT_MIN, -1, INT_MIN, 0},
    signed_case(INT_MIN, 1),
    signed_case(INT_MIN, 2),
    signed_case(INT_MIN, 3),
    signed_case(INT_MIN, INT_MIN),
    signed_case(INT_MIN, INT_MAX),
    signed_case(INT_MAX, INT_MIN),
    signed_case(INT_MAX, -1),
    signed_case(INT_MAX, 1),
    signed_case(0, -5),
    signed_case(-1, 1),
    signed_case(1, -1),
    signed_case(7, 2),
    signed_case(-7, 2),
    signed_case(7, -2),
    signed_case(-7, -2),
    signed_case(-100, 7),
    signed_case(-6, 7),
};

// Splits a helper's packed result: r0 (low word) and r1 (high word).
inline uint32_t low(uint64_t v) {
  return static_cast<uint32_t>(v);
}
// For 100 / 7 the packed value is 0x000000020000000E: low gives the quotient 14 and this gives the
// remainder 2.
inline uint32_t high(uint64_t v) {
  return static_cast<uint32_t>(v >> 32);
}

// A fixed starting value makes each run draw the same numbers, so a failing index can be
// reproduced. Adding or removing a draw changes the operands that come after it.
uint32_t random_state = 0x2545F491;
// A linear congruential step. The product wraps modulo 2^32, which is well defined for unsigned
// arithmetic.
uint32_t next_random() {
  random_state = random_state * 1664525u + 1013904223u;
  return random_state;
}

// Goes through the unsigned table, the signed table and then 4000 random pairs. A table row is
// tried by calling the helpers directly and again through / and %. The random pairs have no stored
// results, so they are judged by the relation between quotient, remainder and operands.
void check_division(TestLog& log) {
  // Volatile operands make the compiler call the helpers for / and %, so
  // the register convention between compiler and helper is tested too.
  for (uint32_t i = 0; i < sizeof unsigned_cases / sizeof unsigned_cases[0]; ++i) {
    const UnsignedCase& c = unsigned_cases[i];
    volatile uint32_t n = c.numerator;
    volatile uint32_t d = c.denominator;
    test_check(log, __aeabi_uidiv(c.numerator, c.denominator) == c.quotient, "uidiv", i);
    const uint64_t qr = __aeabi_uidivmod(c.numerator, c.denominator);
    test_check(log, low(qr) == c.quotient && high(qr) == c.remainder, "uidivmod", i);
    test_check(log, n / d == c.quotient && n % d == c.remainder, "unsigned / %", i);
  }
  for (uint32_t i = 0; i < sizeof signed_cases / sizeof signed_cases[0]; ++i) {
    const SignedCase& c = signed_cases[i];
    volatile int32_t n = c.numerator;
    volatile int32_t d = c.denominator;
    test_check(log, __aeabi_idiv(c.numerator, c.denominator) == c.quotient, "idiv", i);
    const uint64_t qr = __aeabi_idivmod(c.numerator, c.denominator);
    test_check(log,
               static_cast<int32_t>(low(qr)) == c.quotient &&
                   static_cast<int32_t>(high(qr)) == c.remainder,
               "idivmod", i);
    if (i != 0) {  // C's INT_MIN / -1 is undefined; the helper's result is checked above.
      test_check(log, n / d == c.quotient && n % d == c.remainder, "signed / %", i);
    }
  }
  // Random operands of every size: quotient * divisor + remainder gives the
  // numerator back and the remainder is smaller than the divisor (which
  // determines both uniquely).
  for (uint32_t i = 0; i < 4000; ++i) {
    // The second draw, cut to 0..31, is the shift, so operands of few bits turn up as well as full
    // ones: a shift of 28 leaves at most four bits. Masking with 31 keeps the shift below the
    // width of the type.
    const uint32_t n = next_random() >> (next_random() & 31);
    uint32_t d = next_random() >> (next_random() & 31);
    // Large shifts often leave 0, and a zero divisor ends in the halt instead of returning, so it
    // is replaced before the call.
    if (d == 0) {
      d = 1;
    }
    const uint64_t qr = __aeabi_uidivmod(n, d);
    test_check(log, low(qr) * d + high(qr) == n && high(qr) < d, "random unsigned", i);

    // The shift is arithmetic and keeps the sign, so small negative operands appear too. A
    // negative value shifts down to -1 at the least, never to 0.
    const int32_t sn = static_cast<int32_t>(next_random()) >> (next_random() & 31);
    int32_t sd = static_cast<int32_t>(next_random()) >> (next_random() & 31);
    if (sd == 0) {
      // Alternating between 1 and -1 by the parity of i keeps both signs in play for replaced
      // divisors.
      sd = (i & 1) ? 1 : -1;
    }
    const uint64_t sqr = __aeabi_idivmod(sn, sd);
    const int32_t q = static_cast<int32_t>(low(sqr));
    const int32_t r = static_cast<int32_t>(high(sqr));
    // Magnitudes are taken in unsigned arithmetic because that of INT_MIN does not fit an int32_t:
    // 0u - 0x80000000 is 0x80000000, whereas negating the signed value would overflow.
    const uint32_t abs_r = r < 0 ? 0u - static_cast<uint32_t>(r) : static_cast<uint32_t>(r);
    const uint32_t abs_d = sd < 0 ? 0u - static_cast<uint32_t>(sd) : static_cast<uint32_t>(sd);
    // Without this, -7 / 2 = -4 with remainder 1 would pass: -4 * 2 + 1 is -7 and 1 is less than
    // 2. Rounding toward zero demands -3 and -1.
    const bool sign_ok = r == 0 || ((r < 0) == (sn < 0));
    // The identity is worked out in uint32_t so that it may wrap. For INT_MIN / -1 the helper
    // gives INT_MIN, and 0x80000000 * 0xFFFFFFFF wraps back to 0x80000000, the numerator.
    test_check(log,
               static_cast<uint32_t>(q) * static_cast<uint32_t>(sd) + static_cast<uint32_t>(r) ==
                       static_cast<uint32_t>(sn) &&
                   abs_r < abs_d && sign_ok,
               "random signed", i);
    // __aeabi_idiv is a separate entry point, so its result is held against the quotient just
    // checked.
    test_check(log, __aeabi_idiv(sn, sd) == q, "random idiv", i);
  }
}

// One pair serves both strcmp and memcmp, so length has to reach the first difference or, for
// equal strings, stay within the eight bytes. The arrays are filled up with zeros, so the
// terminator can be compared as well: "abc" and "ab" differ at the third byte, 'c' against 0.
struct CompareCase {
  char a[8];
  char b[8];
  uint32_t length;  // for memcmp
  int sign;         // expected sign of strcmp and memcmp
};

// Bytes compare as unsigned char. "\x80" ranks above "a" because 128 is more than 97; read as
// signed it would be -128 and the sign would flip.
constexpr CompareCase compare_cases[] = {
    {"", "", 1, 0},
    {"a", "a", 2, 0},
    {"a", "b", 2, -1},
    {"b", "a", 2, 1},
    {"", "a", 1, -1},
    {"abc", "ab", 3, 1},
    {"ab", "abc", 3, -1},
    {"\x80", "a", 1, 1},
    {"a", "\xff", 1, -1},
    {"\x7f", "\x80", 1, -1},
    {"x\xfe", "x\x01", 2, 1},
};

// The C standard fixes only the sign of a comparison result, not its size, so results are reduced
// to -1, 0 or 1 before they are compared.
int sign_of(int v) {
  return v < 0 ? -1 : v > 0 ? 1 : 0;
}

// Reference copy through a separate buffer: right for any overlap.
void reference_move(unsigned char* buffer, uint32_t dest, uint32_t src, uint32_t n) {
  // Caps n at 32; the memmove loops below go up to 12.
  unsigned char tmp[32];
  for (uint32_t i = 0; i < n; ++i) {
    tmp[i] = buffer[src + i];
  }
  for (uint32_t i = 0; i < n; ++i) {
    buffer[dest + i] = tmp[i];
  }
}

// Steps of 7 give 32 different bytes, since 31 * 7 = 217 is less than 256. A byte copied from the
// wrong place therefore shows up.
void fill_pattern(unsigned char* buffer, uint32_t size) {
  for (uint32_t i = 0; i < size; ++i) {
    buffer[i] = static_cast<unsigned char>(0x80 + i * 7);
  }
}

void check_strings(TestLog& log) {
  for (uint32_t i = 0; i < sizeof compare_cases / sizeof compare_cases[0]; ++i) {
    const CompareCase& c = compare_cases[i];
    test_check(log, sign_of(strcmp(c.a, c.b)) == c.sign, "strcmp", i);
    test_check(log, sign_of(memcmp(c.a, c.b, c.length)) == c.sign, "memcmp", i);
    // With no bytes to look at the answer is equal, even for rows whose contents differ.
    test_check(log, memcmp(c.a, c.b, 0) == 0, "memcmp n=0", i);
  }

  // Strings at every alignment.
  alignas(4) char text[24] = "xxxhello, world";
  // text is 4-byte aligned and "hello, world" begins at index 3, so the four offsets start at
  // alignments 3, 0, 1 and 2. The terminator is at index 15, which leaves 12 - offset characters.
  for (uint32_t offset = 0; offset < 4; ++offset) {
    const char* s = text + 3 + offset;
    test_check(log, strlen(s) == 12 - offset, "strlen", offset);
    // The three limits stop before the first byte, inside the string and well past its end, where
    // the terminator has to stop the count.
    test_check(log, strnlen(s, 0) == 0 && strnlen(s, 5) == 5 && strnlen(s, 100) == 12 - offset,
               "strnlen", offset);
    test_check(log, strchr(s, 'o') == text + 7 && strrchr(s, 'o') == text + 11, "strchr", offset);
    // The terminator belongs to the string for both searches, so looking for it returns its
    // address, not null.
    test_check(log, strchr(s, '\0') == text + 15 && strrchr(s, '\0') == text + 15, "strchr nul",
               offset);
    test_check(log, strchr(s, 'z') == nullptr && strrchr(s, 'z') == nullptr, "strchr none",
               offset);
    // The searched value arrives as an int and is converted to char, so the extra 0x100 must drop
    // out and leave 'w'.
    test_check(log, strchr(s, 0x100 + 'w') == text + 10, "strchr int", offset);
    // The second search ends just short of text + 10, where the 'w' is: 3 + offset + 7 - offset =
    // 10. Reading one byte too many would find it.
    test_check(log, memchr(s, 'w', 12 - offset) == text + 10 && memchr(s, 'w', 7 - offset) == nullptr,
               "memchr", offset);
  }

  // memset, memcpy and memmove on every alignment and short length, with
  // guard bytes around the destination.
  alignas(4) unsigned char buffer[32];
  // Models all 32 bytes, not only the copied part, so a write before or after the destination is
  // caught too.
  alignas(4) unsigned char expect[32];
  alignas(4) unsigned char source[32];
  fill_pattern(source, 32);
  uint32_t index = 0;
  for (uint32_t dest = 0; dest < 4; ++dest) {
    for (uint32_t src = 0; src < 4; ++src) {
      // Lengths 0 to 17 cover the empty call, pieces shorter than a word and several whole words
      // with a tail. The furthest byte touched is at index 3 + 17 - 1 = 19, which leaves guard
      // bytes behind it.
      for (uint32_t n = 0; n <= 17; ++n, ++index) {
        for (uint32_t i = 0; i < 32; ++i) {
          // 0x5A does not occur in source, whose bytes run from 0x80 through 0xFA and then wrap to
          // 0x05 through 0x59, so a byte that was not written cannot pass for a copied one.
          buffer[i] = expect[i] = 0x5A;
        }
        for (uint32_t i = 0; i < n; ++i) {
          expect[dest + i] = source[src + i];
        }
        test_check(log, memcpy(buffer + dest, source + src, n) == buffer + dest, "memcpy result",
                   index);
        bool same = true;
        for (uint32_t i = 0; i < 32; ++i) {
          same = same && buffer[i] == expect[i];
        }
        test_check(log, same, "memcpy", index);

        for (uint32_t i = 0; i < n; ++i) {
          expect[dest + i] = 0xAB;
        }
        // memset stores its value as an unsigned char, so 0x1AB must write 0xAB. The buffer still
        // holds the memcpy result here, and expect was updated from that same state.
        test_check(log, memset(buffer + dest, 0x1AB, n) == buffer + dest, "memset result", index);
        same = true;
        for (uint32_t i = 0; i < 32; ++i) {
          same = same && buffer[i] == expect[i];
        }
        test_check(log, same, "memset", index);
      }
    }
  }
  index = 0;
  // Both places lie in one buffer, so the destination falls before, on and after the source. With
  // dest 2, src 0 and n 4, a plain forward copy would overwrite bytes 2 and 3 before reading them.
  for (uint32_t dest = 0; dest < 12; ++dest) {
    for (uint32_t src = 0; src < 12; ++src) {
      for (uint32_t n = 0; n <= 12; ++n, ++index) {
        // memmove changed the buffer in the previous round, so both arrays are filled afresh
        // before the reference and the tested routine start from equal contents.
        fill_pattern(buffer, 32);
        fill_pattern(expect, 32);
        reference_move(expect, dest, src, n);
        test_check(log, memmove(buffer + dest, buffer + src, n) == buffer + dest,
                   "memmove result", index);
        bool same = true;
        for (uint32_t i = 0; i < 32; ++i) {
          same = same && buffer[i] == expect[i];
        }
        test_check(log, same, "memmove", index);
      }
    }
  }
}

}  // namespace

extern "C" int test_main() {
  TestLog log = {0};
  // Both groups write to the same log, and the strings are checked even if a division failed, so
  // one run reports on both.
  check_division(log);
  check_strings(log);
  if (log.failures != 0) {
    test_print("runtime: failures: ");
    // The count is printed in hexadecimal.
    test_print_hex(log.failures);
    test_print("\n");
    return 1;
  }
  test_print("runtime: all passed\n");
  return 0;
}
