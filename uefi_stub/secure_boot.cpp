// Secure Boot state (see secure_boot.h).
#include "uefi_stub/secure_boot.h"

#include "uefi_stub/console.h"
#include "uefi_stub/efi.h"
#include "uefi_stub/globals.h"

namespace uefi_stub {
namespace {

constexpr UINT32 EFI_VARIABLE_NON_VOLATILE = 0x00000001;

// Reads the first byte of a variable with a one-byte buffer; attributes may
// be null.
EFI_STATUS read_variable_byte(const CHAR16* name, EFI_GUID vendor, UINT32* attributes, uint8_t* value) {
  UINTN size = 1;
  return system_table->RuntimeServices->GetVariable(const_cast<CHAR16*>(name), &vendor, attributes, &size,
                                                    value);
}

}  // namespace

secure_boot_state determine_secure_boot_status() {
  static const CHAR16 secure_boot_name[] = {'S', 'e', 'c', 'u', 'r', 'e', 'B', 'o', 'o', 't', 0};
  static const CHAR16 setup_mode_name[] = {'S', 'e', 't', 'u', 'p', 'M', 'o', 'd', 'e', 0};
  static const CHAR16 mok_state_name[] = {'M', 'o', 'k', 'S', 'B', 'S', 't', 'a', 't', 'e', 'R', 'T', 0};

  uint8_t secure_boot = 0;
  const EFI_STATUS status = read_variable_byte(secure_boot_name, EFI_GLOBAL_VARIABLE, nullptr, &secure_boot);
  if (status == EFI_NOT_FOUND) {
    return SECURE_BOOT_DISABLED;
  }
  if (status != EFI_SUCCESS) {
    stub_print(STUB_ERROR "ERROR: Could not determine UEFI Secure Boot status.\n");
    return SECURE_BOOT_UNDETERMINED;
  }

  // A failed read leaves 0: not in setup mode.
  uint8_t setup_mode = 0;
  read_variable_byte(setup_mode_name, EFI_GLOBAL_VARIABLE, nullptr, &setup_mode);
  if (secure_boot == 0 || setup_mode == 1) {
    return SECURE_BOOT_DISABLED;
  }

  // Only a volatile variable counts: a non-volatile one could have been left
  // behind by anyone, while the boot loader creates the volatile one itself.
  UINT32 attributes = 0;
  uint8_t mok_state = 0;
  if (read_variable_byte(mok_state_name, MOK_VARIABLE_GUID, &attributes, &mok_state) == EFI_SUCCESS &&
      (attributes & EFI_VARIABLE_NON_VOLATILE) == 0 && mok_state == 1) {
    return SECURE_BOOT_DISABLED;
  }
  stub_print(STUB_INFO "UEFI Secure Boot is enabled.\n");
  return SECURE_BOOT_ENABLED;
}

}  // namespace uefi_stub
