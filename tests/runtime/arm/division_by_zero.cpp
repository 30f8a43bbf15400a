// A zero divisor on a real ARM core: the division helper must end in the
// halt, which prints its message and spins; it never returns here.
#include <stdint.h>

#include "tests/runtime/arm/test_io.h"

extern "C" int test_main() {
  volatile uint32_t numerator = 10;
  volatile uint32_t denominator = 0;
  test_print("div0: dividing\n");
  const uint32_t quotient = numerator / denominator;
  test_print("div0: returned ");
  test_print_hex(quotient);
  test_print("\n");
  return 1;
}
