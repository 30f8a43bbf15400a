// A fake EFI_RNG_PROTOCOL for the stub's host tests. Register it with
// install(fw); GetRNG fills the buffer with bytes of a counter (never the
// same twice) and records each request.
#pragma once

#include <stdint.h>

#include <vector>

#include "tests/fake_firmware/fake_firmware.h"

namespace fake_uefi {

struct FakeRng {
  enum class Algorithm { Default, Raw, Other };
  struct Call {
    Algorithm algorithm;
    UINTN length;
  };

  EFI_RNG_PROTOCOL protocol;  // first, so that This finds the fake
  // Answers for a request of the raw algorithm and of the default one; a
  // failing answer leaves the buffer as it was.
  EFI_STATUS raw_status = EFI_SUCCESS;
  EFI_STATUS default_status = EFI_SUCCESS;
  std::vector<Call> calls;
  uint8_t next_byte = 1;

  FakeRng();
  void install(FakeFirmware& fw);
};

}  // namespace fake_uefi
