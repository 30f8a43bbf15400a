// A fake EFI_TCG2_PROTOCOL for the stub's host tests, with builders of
// event logs in both formats. GetEventLog answers per format from logs that
// a test hands it; a final-events table goes in as a configuration table.
#pragma once

#include <stdint.h>

#include <utility>
#include <vector>

#include "tests/fake_firmware/fake_firmware.h"

namespace fake_uefi {

// Bytes of log events, little-endian.
namespace tcg_log {

constexpr uint16_t TPM_ALG_SHA1 = 0x0004;
constexpr uint16_t TPM_ALG_SHA256 = 0x000B;
constexpr uint16_t TPM_ALG_SHA384 = 0x000C;

// A TCG_PCR_EVENT (TCG 1.2 form): PCRIndex, EventType, a 20-byte digest of
// digest_byte, EventSize, event_size bytes of event data.
std::vector<uint8_t> pcr_event(uint32_t pcr, uint32_t type, uint32_t event_size, uint8_t digest_byte = 0x11);

// The TCG 2 log's first event: EV_NO_ACTION with a zero digest and a
// TCG_EfiSpecIDEventStruct listing (algorithmId, digestSize) pairs.
std::vector<uint8_t> tcg2_log_header(const std::vector<std::pair<uint16_t, uint16_t>>& algorithms);

// A TCG_PCR_EVENT2: PCRIndex, EventType, the digest count, each digest
// (hashAlg and size bytes), EventSize and event_size bytes.
struct digest {
  uint16_t algorithm;
  uint16_t size;
};
std::vector<uint8_t> pcr_event2(uint32_t pcr, uint32_t type, const std::vector<digest>& digests,
                                uint32_t event_size, uint32_t digest_count);
inline std::vector<uint8_t> pcr_event2(uint32_t pcr, uint32_t type, const std::vector<digest>& digests,
                                       uint32_t event_size) {
  return pcr_event2(pcr, type, digests, event_size, static_cast<uint32_t>(digests.size()));
}

// EFI_TCG2_FINAL_EVENTS_TABLE: Version 1, NumberOfEvents, the events.
std::vector<uint8_t> final_events_table(uint64_t number_of_events, const std::vector<std::vector<uint8_t>>& events);

void append(std::vector<uint8_t>* to, const std::vector<uint8_t>& bytes);

}  // namespace tcg_log

struct FakeTcg2 {
  struct Log {
    EFI_STATUS status = EFI_NOT_FOUND;
    EFI_PHYSICAL_ADDRESS location = 0;
    EFI_PHYSICAL_ADDRESS last_entry = 0;
  };

  EFI_TCG2_PROTOCOL protocol;  // first, so that This finds the fake
  Log tcg2;                    // answer for EFI_TCG2_EVENT_LOG_FORMAT_TCG_2
  Log tcg12;                   // answer for EFI_TCG2_EVENT_LOG_FORMAT_TCG_1_2
  std::vector<EFI_TCG2_EVENT_LOG_FORMAT> calls;

  FakeTcg2();
  void install(FakeFirmware& fw);
  // Serves a log held in bytes (kept by the caller) with its last event
  // last_offset bytes in.
  static Log log_in(const std::vector<uint8_t>& bytes, uint32_t last_offset);
};

}  // namespace fake_uefi
