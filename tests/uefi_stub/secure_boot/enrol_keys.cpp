// A test-only PE entry point that enrols the Secure Boot test keys made by
// make-keys into the firmware's variable store: db, KEK, then PK (which ends
// setup mode), each with SetVariable as a time-based authenticated write of
// its signed .auth contents. It prints each status, then ends QEMU through
// semihosting with 0 when all three were taken (bit 0: db, 1: KEK, 2: PK
// refused; bit 3: PK not readable afterwards).
#include "tests/uefi_stub/firmware/qemu_exit.h"
#include "uefi_stub/console.h"
#include "uefi_stub/efi.h"
#include "uefi_stub/globals.h"

extern "C" const uint8_t enrol_db_auth[], enrol_db_auth_end[];
extern "C" const uint8_t enrol_kek_auth[], enrol_kek_auth_end[];
extern "C" const uint8_t enrol_pk_auth[], enrol_pk_auth_end[];

namespace {

constexpr UINT32 EFI_VARIABLE_NON_VOLATILE = 0x01;
constexpr UINT32 EFI_VARIABLE_BOOTSERVICE_ACCESS = 0x02;
constexpr UINT32 EFI_VARIABLE_RUNTIME_ACCESS = 0x04;
constexpr UINT32 EFI_VARIABLE_TIME_BASED_AUTHENTICATED_WRITE_ACCESS = 0x20;
constexpr UINT32 ENROL_ATTRIBUTES = EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS |
                                    EFI_VARIABLE_RUNTIME_ACCESS |
                                    EFI_VARIABLE_TIME_BASED_AUTHENTICATED_WRITE_ACCESS;

constexpr EFI_GUID EFI_IMAGE_SECURITY_DATABASE_GUID = {
    0xd719b2cb, 0x3d3a, 0x4596, {0xa3, 0xbc, 0xda, 0xd0, 0x0e, 0x67, 0x65, 0x6f}};

struct key_variable {
  const char* label;
  CHAR16 name[4];
  EFI_GUID vendor;
  const uint8_t* data;
  const uint8_t* end;
};

}  // namespace

extern "C" EFI_STATUS stub_entry(EFI_HANDLE, EFI_SYSTEM_TABLE* table) {
  system_table = table;
  EFI_RUNTIME_SERVICES* const rt = table->RuntimeServices;
  key_variable keys[] = {
      {"db", {'d', 'b', 0}, EFI_IMAGE_SECURITY_DATABASE_GUID, enrol_db_auth, enrol_db_auth_end},
      {"KEK", {'K', 'E', 'K', 0}, EFI_GLOBAL_VARIABLE, enrol_kek_auth, enrol_kek_auth_end},
      {"PK", {'P', 'K', 0}, EFI_GLOBAL_VARIABLE, enrol_pk_auth, enrol_pk_auth_end},
  };
  uint32_t failed = 0;
  for (uint32_t i = 0; i < 3; ++i) {
    key_variable& k = keys[i];
    const UINTN size = static_cast<UINTN>(k.end - k.data);
    const EFI_STATUS status =
        rt->SetVariable(k.name, &k.vendor, ENROL_ATTRIBUTES, size, const_cast<uint8_t*>(k.data));
    uefi_stub::stub_print(STUB_INFO "enrol: %s (%u bytes): status 0x%x\n", k.label, size, status);
    if (status != EFI_SUCCESS) {
      failed |= 1u << i;
    }
  }
  uint8_t byte = 0;
  UINTN size = 1;
  EFI_GUID global = EFI_GLOBAL_VARIABLE;
  CHAR16 pk[] = {'P', 'K', 0};
  const EFI_STATUS status = rt->GetVariable(pk, &global, nullptr, &size, &byte);
  if (status != EFI_BUFFER_TOO_SMALL && status != EFI_SUCCESS) {
    failed |= 1u << 3;
  }
  uefi_stub::stub_print(STUB_INFO "enrol: done, status 0x%02x\n", failed);
  exit_qemu(failed);
}
