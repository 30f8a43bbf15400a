// Integer-division helpers of the ARM run-time ABI.
//
// The compiler calls these for every 32-bit / and % in the image (the cores
// it runs on have no divide instruction). A zero divisor never returns: it
// ends in division_by_zero_halt.
#ifndef LIB_DIVIDE_H
#define LIB_DIVIDE_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// numerator / denominator, rounded towards zero.
uint32_t __aeabi_uidiv(uint32_t numerator, uint32_t denominator);
// Quotient in the low word (r0), remainder in the high word (r1).
uint64_t __aeabi_uidivmod(uint32_t numerator, uint32_t denominator);
// Signed quotient rounded towards zero. INT32_MIN / -1 wraps to INT32_MIN
// (with remainder 0) instead of trapping.
int32_t __aeabi_idiv(int32_t numerator, int32_t denominator);
// Signed quotient in the low word (r0), remainder in the high word (r1); the
// remainder takes the sign of the numerator, as with C's %.
uint64_t __aeabi_idivmod(int32_t numerator, int32_t denominator);

// Reached on a zero divisor; ends in division_by_zero_halt.
#ifdef __cplusplus
[[noreturn]]
#endif
void division_by_zero_trap(void);

#ifdef __cplusplus
}
#endif

#endif
