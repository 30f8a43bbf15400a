// The halts' exact output, and the text output they print with.
#include <gtest/gtest.h>

#include <string.h>

#include <string>

#include "decompress/halt.h"
#include "image/global_offset_table.h"
#include "tests/support/boot_host.h"

namespace {

TEST(Halts, PrintTheirMessageFramedAndStop) {
  const struct {
    const char* name;
    void (*halt)();
    const char* output;
  } cases[] = {
      {"halt_with_error", [] { halt_with_error("some message"); },
       "\n\nsome message\n\n -- System halted"},
      {"halt_with_error, empty message", [] { halt_with_error(""); }, "\n\n\n\n -- System halted"},
      {"division_by_zero_halt", [] { division_by_zero_halt(); },
       "\n\nAttempting division by 0!\n\n -- System halted"},
      {"buffer_overflow_halt", [] { buffer_overflow_halt("strnlen"); },
       "\n\ndetected buffer overflow\n\n -- System halted"},
      {"buffer_overflow_halt, no name", [] { buffer_overflow_halt(nullptr); },
       "\n\ndetected buffer overflow\n\n -- System halted"},
      {"stack_corruption_halt", [] { stack_corruption_halt(); },
       "\n\nstack-protector: Kernel stack is corrupted\n\n\n -- System halted"},
  };
  for (const auto& c : cases) {
    boot_host::reset();
    // The halts must not depend on global words: they can run before the
    // table is fixed up, so it holds nothing usable here.
    memset(global_offset_table, 0, sizeof global_offset_table);
    EXPECT_TRUE(boot_host::run_until_halt(c.halt)) << c.name;
    EXPECT_EQ(boot_host::console(), c.output) << c.name;
  }
}

TEST(TextOutput, GivesEveryByteInOrderWithoutTheNul) {
  boot_host::reset();
  // Starts at an odd address and holds bytes of 0x80 and above.
  const char text[] = "x\x80\xff odd start\n";
  boot_text_out(text + 1);
  EXPECT_EQ(boot_host::console(), std::string("\x80\xff odd start\n"));
  boot_text_out("");
  EXPECT_EQ(boot_host::console().size(), strlen(text + 1));
}

}  // namespace
