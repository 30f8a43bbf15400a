// Random bytes from the firmware's EFI_RNG_PROTOCOL, and the random-seed
// configuration table handed to the kernel.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "uefi_stub/efi.h"

// Published under RNG_SEED_CONFIG_TABLE_GUID in EfiACPIReclaimMemory pool,
// size + 4 bytes long: the size word, 32 fresh bytes, then the seed bytes of
// an earlier table of the same GUID when that one held at most 512.
struct rng_seed_record {
  uint32_t size;     // seed bytes that follow
  uint8_t bits[];  // size bytes
};
static_assert(offsetof(rng_seed_record, bits) == 4, "rng_seed_record.bits");

namespace uefi_stub {

constexpr EFI_GUID RNG_SEED_CONFIG_TABLE_GUID = {
    0x1ce1e5bc, 0x7ceb, 0x42f2, {0x81, 0xe5, 0x8a, 0xad, 0xf1, 0x80, 0xf5, 0x7b}};
constexpr uint32_t RNG_SEED_FRESH_BYTES = 32;
// An earlier seed is carried forward only up to this many bytes.
constexpr uint32_t RNG_SEED_MAX_KEPT_BYTES = 512;

// size bytes from EFI_RNG_PROTOCOL's default algorithm into buffer:
// LocateProtocol's failure (EFI_NOT_FOUND without the protocol) or GetRNG's
// status.
EFI_STATUS read_rng_bytes(uint32_t size, uint8_t* buffer);

// Publishes a new rng_seed_record: 0 when it is installed, else the status
// that stopped it (the earlier table then stays as it was). Without the
// protocol nothing happens and nothing is printed. Every block given up is
// cleared before it is freed, and so are the kept bytes of the earlier table.
EFI_STATUS install_rng_seed();

}  // namespace uefi_stub
