// A GoogleTest fixture with a fresh fake firmware per test: the stub's
// globals start at the image's initial values, and at the end of every test
// each pool block or page range still allocated is a failure.
#pragma once

#include <gtest/gtest.h>

#include "tests/fake_firmware/fake_firmware.h"

namespace fake_uefi {

// Puts every global of the stub (but system_table, which the fake installs)
// back to the value the image is loaded with.
void reset_stub_globals();

class FirmwareTest : public ::testing::Test {
 protected:
  void SetUp() override { reset_stub_globals(); }
  void TearDown() override {
    fw.check_no_leaks();
    reset_stub_globals();
  }

  // Frees a pool block that the code under test handed over, through the
  // firmware, as its caller would.
  void free_pool(void* buffer) { EXPECT_EQ(fw.boot_services()->FreePool(buffer), EFI_SUCCESS); }

  FakeFirmware fw;
};

}  // namespace fake_uefi
