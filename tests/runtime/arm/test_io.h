// Output and failure reporting of the bare-metal test programs, through
// semihosting (no C library here).
#ifndef TESTS_RUNTIME_ARM_TEST_IO_H
#define TESTS_RUNTIME_ARM_TEST_IO_H

#include <stdint.h>

#include "lib/semihosting.h"

inline void test_print(const char* text) {
  semihosting_call(SEMIHOSTING_SYS_WRITE0, text);
}

// Eight hex digits, built with shifts only (no division helpers needed).
inline void test_print_hex(uint32_t value) {
  char digits[11] = "0x";
  for (int i = 0; i < 8; ++i) {
    const uint32_t nibble = (value >> (28 - 4 * i)) & 0xF;
    digits[2 + i] = static_cast<char>(nibble < 10 ? '0' + nibble : 'a' + nibble - 10);
  }
  digits[10] = '\0';
  test_print(digits);
}

// Counts failed checks; each one is printed with its group and case number.
struct TestLog {
  uint32_t failures;
};

inline void test_check(TestLog& log, bool ok, const char* group, uint32_t index) {
  if (!ok) {
    ++log.failures;
    test_print("FAIL ");
    test_print(group);
    test_print(" case ");
    test_print_hex(index);
    test_print("\n");
  }
}

#endif
