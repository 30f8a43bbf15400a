// The division helpers against the host's / and %, and their zero-divisor
// halt.
#include <gtest/gtest.h>

#include <limits.h>
#include <stdint.h>

#include <random>
#include <vector>

#include "lib/divide.h"
#include "tests/support/boot_host.h"

namespace {

// Compares the four division entry points with results the host computes itself. The two divmod
// helpers return both results in one 64-bit word, quotient in the low half and remainder in the
// high half, and the accessors here split it. The expect functions need a nonzero divisor, because
// the host's own / and % are undefined for zero, so the edge and random tests keep zeros away from
// them. Zero divisors are tried separately, through boot_host, which catches the halt.
uint32_t quotient_of(uint64_t packed) {
  return static_cast<uint32_t>(packed);
}
uint32_t remainder_of(uint64_t packed) {
  return static_cast<uint32_t>(packed >> 32);
}

void expect_unsigned(uint32_t n, uint32_t d) {
  SCOPED_TRACE(testing::Message() << n << " / " << d);
  EXPECT_EQ(__aeabi_uidiv(n, d), n / d);
  const uint64_t qr = __aeabi_uidivmod(n, d);
  EXPECT_EQ(quotient_of(qr), n / d);
  EXPECT_EQ(remainder_of(qr), n % d);
}

void expect_signed(int32_t n, int32_t d) {
  SCOPED_TRACE(testing::Message() << n << " / " << d);
  // Reference in 64 bits, where INT32_MIN / -1 does not overflow; the helper
  // gives its low 32 bits (the ABI's wrap-around).
  const int64_t q = static_cast<int64_t>(n) / d;
  const int64_t r = static_cast<int64_t>(n) % d;
  EXPECT_EQ(__aeabi_idiv(n, d), static_cast<int32_t>(static_cast<uint32_t>(q)));
  const uint64_t qr = __aeabi_idivmod(n, d);
  EXPECT_EQ(quotient_of(qr), static_cast<uint32_t>(q));
  // The remainder takes the dividend's sign: -7 / 2 gives quotient -3 and remainder -1, so the
  // high half must be 0xFFFFFFFF.
  EXPECT_EQ(remainder_of(qr), static_cast<uint32_t>(r));
}

// Edge values of a word: 0, 1, the top, powers of two and their neighbours.
std::vector<uint32_t> edge_values() {
  std::vector<uint32_t> v = {0, 1, 2, 3, 7, 10, 0x7FFFFFFF, 0x80000000, 0x80000001, 0xFFFFFFFE,
                             0xFFFFFFFF, 0xDEADBEEF, 0x12345678};
  for (int k = 0; k < 32; ++k) {
    // For k = 0 the neighbours are 0 and 2, so zero and repeats occur in the list; callers must
    // skip zero as a divisor.
    const uint32_t p = uint32_t{1} << k;
    v.push_back(p);
    v.push_back(p - 1);
    v.push_back(p + 1);
  }
  return v;
}

TEST(DivisionHelpers, UnsignedEdgeValues) {
  const auto values = edge_values();
  for (uint32_t n : values) {
    for (uint32_t d : values) {
      if (d != 0) {
        expect_unsigned(n, d);
      }
    }
  }
}

TEST(DivisionHelpers, SignedEdgeValues) {
  std::vector<int32_t> values;
  for (uint32_t u : edge_values()) {
    values.push_back(static_cast<int32_t>(u));
    // Negating as unsigned avoids signed overflow: 7 becomes 0xFFFFFFF9, which is -7, and
    // 0x80000000 stays itself.
    values.push_back(static_cast<int32_t>(0u - u));
  }
  values.push_back(INT32_MIN);
  values.push_back(INT32_MAX);
  for (int32_t n : values) {
    for (int32_t d : values) {
      if (d != 0) {
        expect_signed(n, d);
      }
    }
  }
}

TEST(DivisionHelpers, MostNegativeByMinusOneWrapsWithoutTrapping) {
  EXPECT_EQ(__aeabi_idiv(INT32_MIN, -1), INT32_MIN);
  const uint64_t qr = __aeabi_idivmod(INT32_MIN, -1);
  EXPECT_EQ(quotient_of(qr), 0x80000000u);
  EXPECT_EQ(remainder_of(qr), 0u);
}

TEST(DivisionHelpers, RandomOperandsOfEverySize) {
  std::mt19937 random(20241227);
  for (int i = 0; i < 50000; ++i) {
    // Shifting by a random amount spreads the operands over every bit length.
    const uint32_t n = random() >> (random() % 32);
    uint32_t d = random() >> (random() % 32);
    // The shift can leave zero, for instance 5 >> 3, which the reference division could not take.
    if (d == 0) {
      d = 1;
    }
    expect_unsigned(n, d);
    expect_signed(static_cast<int32_t>(n), static_cast<int32_t>(d));
    expect_signed(static_cast<int32_t>(0u - n), static_cast<int32_t>(d));
    expect_signed(static_cast<int32_t>(n), static_cast<int32_t>(0u - d));
    // Stops at the first bad pair, so that a broken helper does not report thousands of failures.
    if (HasFailure()) {
      break;
    }
  }
}

TEST(DivisionHelpers, ZeroDivisorHaltsWithItsMessage) {
  struct Call {
    const char* name;
    void (*run)();
  };
  const Call calls[] = {
      {"uidiv", [] { (void)__aeabi_uidiv(1, 0); }},
      {"uidivmod", [] { (void)__aeabi_uidivmod(0, 0); }},
      {"idiv", [] { (void)__aeabi_idiv(-5, 0); }},
      {"idivmod", [] { (void)__aeabi_idivmod(INT32_MIN, 0); }},
  };
  for (const Call& call : calls) {
    // Empties the console each time, so the text compared below comes from this call alone.
    boot_host::reset();
    EXPECT_TRUE(boot_host::run_until_halt(call.run)) << call.name;
    EXPECT_EQ(boot_host::console(), "\n\nAttempting division by 0!\n\n -- System halted")
        << call.name;
  }
}

}  // namespace
