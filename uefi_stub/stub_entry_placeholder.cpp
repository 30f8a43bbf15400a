// Temporary PE entry point of the image, until the boot flow lands: it does
// nothing and tells the firmware that this image cannot boot. The boot flow's
// stub_entry replaces this file.
#include "uefi_stub/efi.h"

extern "C" EFI_STATUS stub_entry(EFI_HANDLE image_handle, EFI_SYSTEM_TABLE* table) {
  (void)image_handle;
  (void)table;
  return EFI_UNSUPPORTED;
}
