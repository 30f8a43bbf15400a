// The fake random-number protocol (see fake_rng.h).
#include "tests/fake_firmware/fake_rng.h"

namespace fake_uefi {
namespace {

// Fills the buffer with a predictable byte sequence instead of random data. A null algorithm
// selects the default status, the raw GUID the raw status, and others are unsupported; calls are
// recorded even when they fail. The cast requires the protocol to sit at the start of FakeRng.
EFI_STATUS EFIAPI GetRNG(EFI_RNG_PROTOCOL* self, EFI_RNG_ALGORITHM* algorithm, UINTN length, UINT8* value) {
  FakeRng* const rng = reinterpret_cast<FakeRng*>(self);
  FakeRng::Algorithm kind = FakeRng::Algorithm::Default;
  if (algorithm != nullptr) {
    kind = same_guid(*algorithm, EFI_RNG_ALGORITHM_RAW) ? FakeRng::Algorithm::Raw : FakeRng::Algorithm::Other;
  }
  rng->calls.push_back({kind, length});
  const EFI_STATUS status = kind == FakeRng::Algorithm::Default ? rng->default_status
                            : kind == FakeRng::Algorithm::Raw   ? rng->raw_status
                                                                : EFI_UNSUPPORTED;
  if (status != EFI_SUCCESS) {
    return status;
  }
  // The counter carries over between calls: from 5, a length of 3 yields 5, 6, 7.
  for (UINTN i = 0; i < length; ++i) {
    value[i] = rng->next_byte++;
  }
  return EFI_SUCCESS;
}

}  // namespace

FakeRng::FakeRng() : protocol{nullptr, GetRNG} {}

void FakeRng::install(FakeFirmware& fw) { fw.add_protocol(fw.new_handle(), EFI_RNG_PROTOCOL_GUID, &protocol); }

}  // namespace fake_uefi
