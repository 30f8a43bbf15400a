// Whether UEFI Secure Boot is in force, from the firmware's variables.
#pragma once

#include <stdint.h>

namespace uefi_stub {

enum secure_boot_state : uint32_t {
  SECURE_BOOT_UNDETERMINED = 1,
  SECURE_BOOT_DISABLED = 2,
  SECURE_BOOT_ENABLED = 3,
};

// "SecureBoot" absent: disabled, silently; unreadable otherwise (a longer
// variable included): undetermined, with an error message. A zero
// SecureBoot, or "SetupMode" exactly 1, means disabled. Otherwise a volatile
// "MokSBStateRT" of exactly 1 (the boot loader's switch) means disabled; in
// every other case Secure Boot is enabled, which is reported. Every variable
// is read into one byte.
secure_boot_state determine_secure_boot_status();

}  // namespace uefi_stub
