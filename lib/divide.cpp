// Integer-division helpers of the ARM run-time ABI (see divide.h).
//
// Shift-and-subtract division in plain C++: no divide instruction, and no
// count-leading-zeros instruction below ARMv5. Built for ARMv4 the compiler
// returns with "mov pc, lr", never "bx", so the code also runs on StrongARM.
// The two-word results come back as one 64-bit value, which the procedure
// call standard returns in r0 (low word) and r1 (high word): exactly the
// quotient/remainder pair that the run-time ABI asks for.
#include "lib/divide.h"

#include "decompress/halt.h"

namespace {

// Number of leading zero bits of a non-zero word.
inline unsigned leading_zeros(uint32_t x) {
#if defined(BOOT_HOST) || defined(__ARM_FEATURE_CLZ)
  return static_cast<unsigned>(__builtin_clz(x));
#else
  // Binary search: five steps, no clz instruction (ARMv4 has none).
  unsigned n = 0;
  if ((x & 0xFFFF0000u) == 0) {
    n += 16;
    x <<= 16;
  }
  if ((x & 0xFF000000u) == 0) {
    n += 8;
    x <<= 8;
  }
  if ((x & 0xF0000000u) == 0) {
    n += 4;
    x <<= 4;
  }
  if ((x & 0xC0000000u) == 0) {
    n += 2;
    x <<= 2;
  }
  if ((x & 0x80000000u) == 0) {
    n += 1;
  }
  return n;
#endif
}

inline uint64_t pack(uint32_t quotient, uint32_t remainder) {
  return static_cast<uint64_t>(remainder) << 32 | quotient;
}

// Unsigned division of a non-zero denominator.
inline uint64_t unsigned_divmod(uint32_t numerator, uint32_t denominator) {
  if (numerator < denominator) {
    return pack(0, numerator);
  }
  // Line the divisor's top bit up with the numerator's, then take one
  // quotient bit per step on the way back down.
  unsigned shift = leading_zeros(denominator) - leading_zeros(numerator);
  uint32_t divisor = denominator << shift;
  uint32_t quotient = 0;
  for (;;) {
    if (numerator >= divisor) {
      numerator -= divisor;
      quotient |= 1;
    }
    if (shift == 0) {
      break;
    }
    --shift;
    divisor >>= 1;
    quotient <<= 1;
  }
  return pack(quotient, numerator);
}

// Magnitude of a signed word as an unsigned one (INT32_MIN gives 2^31).
inline uint32_t magnitude(int32_t x) {
  const uint32_t u = static_cast<uint32_t>(x);
  return x < 0 ? 0u - u : u;
}

// Signed division of a non-zero denominator, computed on magnitudes in
// unsigned arithmetic so that no step overflows.
inline uint64_t signed_divmod(int32_t numerator, int32_t denominator) {
  const uint64_t r = unsigned_divmod(magnitude(numerator), magnitude(denominator));
  uint32_t quotient = static_cast<uint32_t>(r);
  uint32_t remainder = static_cast<uint32_t>(r >> 32);
  if ((numerator < 0) != (denominator < 0)) {
    quotient = 0u - quotient;
  }
  if (numerator < 0) {
    remainder = 0u - remainder;
  }
  return pack(quotient, remainder);
}

}  // namespace

extern "C" {

void division_by_zero_trap(void) {
  division_by_zero_halt();
}

uint32_t __aeabi_uidiv(uint32_t numerator, uint32_t denominator) {
  if (denominator == 0) {
    division_by_zero_trap();
  }
  return static_cast<uint32_t>(unsigned_divmod(numerator, denominator));
}

uint64_t __aeabi_uidivmod(uint32_t numerator, uint32_t denominator) {
  if (denominator == 0) {
    division_by_zero_trap();
  }
  return unsigned_divmod(numerator, denominator);
}

int32_t __aeabi_idiv(int32_t numerator, int32_t denominator) {
  if (denominator == 0) {
    division_by_zero_trap();
  }
  return static_cast<int32_t>(static_cast<uint32_t>(signed_divmod(numerator, denominator)));
}

uint64_t __aeabi_idivmod(int32_t numerator, int32_t denominator) {
  if (denominator == 0) {
    division_by_zero_trap();
  }
  return signed_divmod(numerator, denominator);
}

}  // extern "C"
