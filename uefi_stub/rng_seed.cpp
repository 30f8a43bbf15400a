// Random seed for the kernel (see rng_seed.h).
#include "uefi_stub/rng_seed.h"

#include "uefi_stub/console.h"
#include "uefi_stub/globals.h"
#include "uefi_stub/memory.h"
#include "uefi_stub/string_routines.h"

namespace uefi_stub {
namespace {

EFI_STATUS locate_rng(EFI_RNG_PROTOCOL** rng) {
  EFI_GUID guid = EFI_RNG_PROTOCOL_GUID;
  void* interface = nullptr;
  const EFI_STATUS status = system_table->BootServices->LocateProtocol(&guid, nullptr, &interface);
  *rng = static_cast<EFI_RNG_PROTOCOL*>(interface);
  return status;
}

// The raw source first; a firmware that does not offer it gets one more
// request for its default algorithm. Other failures are final.
EFI_STATUS get_fresh_bytes(EFI_RNG_PROTOCOL* rng, uint8_t* out) {
  EFI_GUID raw = EFI_RNG_ALGORITHM_RAW;
  EFI_STATUS status = rng->GetRNG(rng, &raw, RNG_SEED_FRESH_BYTES, out);
  if (status == EFI_UNSUPPORTED) {
    status = rng->GetRNG(rng, nullptr, RNG_SEED_FRESH_BYTES, out);
  }
  return status;
}

void warn_retaining(const rng_seed_record* earlier) {
  if (earlier != nullptr) {
    stub_print(STUB_WARNING "WARNING: Retaining bootloader-supplied seed only");
  }
}

}  // namespace

EFI_STATUS read_rng_bytes(uint32_t size, uint8_t* buffer) {
  EFI_RNG_PROTOCOL* rng = nullptr;
  const EFI_STATUS status = locate_rng(&rng);
  if (status != EFI_SUCCESS) {
    return status;
  }
  return rng->GetRNG(rng, nullptr, size, buffer);
}

EFI_STATUS install_rng_seed() {
  EFI_BOOT_SERVICES* const bs = system_table->BootServices;
  EFI_RNG_PROTOCOL* rng = nullptr;
  EFI_STATUS status = locate_rng(&rng);
  if (status != EFI_SUCCESS) {
    return status;
  }

  EFI_GUID guid = RNG_SEED_CONFIG_TABLE_GUID;
  rng_seed_record* const earlier = static_cast<rng_seed_record*>(find_config_table(guid));
  const uint32_t kept = earlier != nullptr && earlier->size <= RNG_SEED_MAX_KEPT_BYTES ? earlier->size : 0;
  const uint32_t size = RNG_SEED_FRESH_BYTES + kept;
  const uint32_t block_size = sizeof(rng_seed_record) + size;

  void* buffer = nullptr;
  status = bs->AllocatePool(EfiACPIReclaimMemory, block_size, &buffer);
  if (status != EFI_SUCCESS) {
    stub_print(STUB_WARNING "WARNING: Failed to allocate memory for RNG seed.\n");
    warn_retaining(earlier);
    return status;
  }
  rng_seed_record* const record = static_cast<rng_seed_record*>(buffer);

  status = get_fresh_bytes(rng, record->bits);
  if (status == EFI_SUCCESS) {
    record->size = size;
    if (kept != 0) {
      memcpy(record->bits + RNG_SEED_FRESH_BYTES, earlier->bits, kept);
    }
    status = bs->InstallConfigurationTable(&guid, record);
  }
  if (status != EFI_SUCCESS) {
    // Nothing of a seed may linger in freed memory.
    memset(record, 0, block_size);
    bs->FreePool(record);
    stub_print(STUB_WARNING "WARNING: Failed to obtain seed from EFI_RNG_PROTOCOL\n");
    warn_retaining(earlier);
    return status;
  }
  if (kept != 0) {
    memset(earlier->bits, 0, kept);
    bs->FreePool(earlier);
  }
  return EFI_SUCCESS;
}

}  // namespace uefi_stub
