// Temporary PE entry point of the image, until the boot flow lands: it does
// nothing and tells the firmware that this image cannot boot. The boot flow's
// stub_entry replaces this file. It is weak so that a test build of the image
// can link an entry of its own in its place.
#include "uefi_stub/efi.h"

extern "C" __attribute__((weak)) EFI_STATUS stub_entry(EFI_HANDLE image_handle, EFI_SYSTEM_TABLE* table) {
  (void)image_handle;
  (void)table;
  return EFI_UNSUPPORTED;
}
