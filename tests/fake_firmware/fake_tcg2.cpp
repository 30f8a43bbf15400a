// The fake TPM protocol and event-log builders (see fake_tcg2.h).
#include "tests/fake_firmware/fake_tcg2.h"

#include "uefi_stub/tpm_event_log.h"

#include <string.h>

namespace fake_uefi {
namespace tcg_log {
namespace {

// Shifting instead of copying memory makes the bytes little-endian on any host: 0x0102 goes in as
// 02 01 00 00.
void put32(std::vector<uint8_t>* v, uint32_t x) {
  for (int i = 0; i < 4; ++i) {
    v->push_back(static_cast<uint8_t>(x >> (8 * i)));
  }
}
// Keeps only the low 16 bits of x; higher bits are dropped silently.
void put16(std::vector<uint8_t>* v, uint32_t x) {
  v->push_back(static_cast<uint8_t>(x));
  v->push_back(static_cast<uint8_t>(x >> 8));
}

}  // namespace

void append(std::vector<uint8_t>* to, const std::vector<uint8_t>& bytes) {
  to->insert(to->end(), bytes.begin(), bytes.end());
}

std::vector<uint8_t> pcr_event(uint32_t pcr, uint32_t type, uint32_t event_size, uint8_t digest_byte) {
  std::vector<uint8_t> v;
  put32(&v, pcr);
  put32(&v, type);
  v.insert(v.end(), 20, digest_byte);
  put32(&v, event_size);
  // The data counts up from 0x40, so a misplaced read shows; the cast wraps it, with byte 191
  // being 0xFF and byte 192 being 0x00.
  for (uint32_t i = 0; i < event_size; ++i) {
    v.push_back(static_cast<uint8_t>(0x40 + i));
  }
  return v;
}

std::vector<uint8_t> tcg2_log_header(const std::vector<std::pair<uint16_t, uint16_t>>& algorithms) {
  // The event body is built on its own first, because its size has to be written ahead of it.
  std::vector<uint8_t> event;
  const char* signature = uefi_stub::TCG2_LOG_HEADER_SIGNATURE;
  // sizeof takes in the whole array, so the signature must stay declared as an array, not a
  // pointer.
  event.insert(event.end(), signature, signature + sizeof uefi_stub::TCG2_LOG_HEADER_SIGNATURE);
  put32(&event, 0);   // platformClass
  event.push_back(0);  // specVersionMinor
  event.push_back(2);  // specVersionMajor
  event.push_back(0);  // specErrata
  event.push_back(1);  // uintnSize: 32-bit
  put32(&event, static_cast<uint32_t>(algorithms.size()));
  for (const auto& a : algorithms) {
    put16(&event, a.first);
    put16(&event, a.second);
  }
  event.push_back(0);  // vendorInfoSize
  std::vector<uint8_t> v;
  put32(&v, 0);
  put32(&v, 3);  // EV_NO_ACTION
  v.insert(v.end(), 20, 0);
  put32(&v, static_cast<uint32_t>(event.size()));
  append(&v, event);
  return v;
}

// digest_count is written as given and never checked against digests, so a test can build an event
// whose count disagrees with the digests that follow. Each digest is filled with the low byte of
// its algorithm: 0x000B with size 32 gives 32 bytes of 0x0B.
std::vector<uint8_t> pcr_event2(uint32_t pcr, uint32_t type, const std::vector<digest>& digests,
                                uint32_t event_size, uint32_t digest_count) {
  std::vector<uint8_t> v;
  put32(&v, pcr);
  put32(&v, type);
  put32(&v, digest_count);
  for (const digest& d : digests) {
    put16(&v, d.algorithm);
    v.insert(v.end(), d.size, static_cast<uint8_t>(d.algorithm));
  }
  put32(&v, event_size);
  for (uint32_t i = 0; i < event_size; ++i) {
    v.push_back(static_cast<uint8_t>(0x60 + i));
  }
  return v;
}

std::vector<uint8_t> final_events_table(uint64_t number_of_events, const std::vector<std::vector<uint8_t>>& events) {
  std::vector<uint8_t> v;
  // The version is a 64-bit field, written as its low word and then its high word.
  put32(&v, 1);
  put32(&v, 0);
  // The count comes from the caller, not from events.size(), so the two may differ.
  put32(&v, static_cast<uint32_t>(number_of_events));
  put32(&v, static_cast<uint32_t>(number_of_events >> 32));
  for (const auto& e : events) {
    append(&v, e);
  }
  return v;
}

}  // namespace tcg_log

namespace {

EFI_STATUS EFIAPI GetEventLog(EFI_TCG2_PROTOCOL* self, EFI_TCG2_EVENT_LOG_FORMAT format,
                              EFI_PHYSICAL_ADDRESS* location, EFI_PHYSICAL_ADDRESS* last_entry,
                              BOOLEAN* truncated) {
  FakeTcg2* const tcg = reinterpret_cast<FakeTcg2*>(self);
  // Recorded before any check, so refused requests show up in calls too.
  tcg->calls.push_back(format);
  const FakeTcg2::Log* log = format == EFI_TCG2_EVENT_LOG_FORMAT_TCG_2     ? &tcg->tcg2
                             : format == EFI_TCG2_EVENT_LOG_FORMAT_TCG_1_2 ? &tcg->tcg12
                                                                           : nullptr;
  if (log == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  // On failure the three outputs keep whatever the caller had in them.
  if (log->status != EFI_SUCCESS) {
    return log->status;
  }
  *location = log->location;
  *last_entry = log->last_entry;
  *truncated = 0;
  return EFI_SUCCESS;
}

}  // namespace

FakeTcg2::FakeTcg2() {
  memset(&protocol, 0, sizeof protocol);
  protocol.GetEventLog = GetEventLog;
}

// GetEventLog casts the pointer it receives back to the whole fake, so callers must get this very
// address, and the fake must stay in place while it is in use.
void FakeTcg2::install(FakeFirmware& fw) { fw.add_protocol(fw.new_handle(), EFI_TCG2_PROTOCOL_GUID, &protocol); }

// last_offset is where the last event starts, not where it ends: after one pcr_event with 8 data
// bytes (32 + 8) a second event starts at 40. Only addresses are kept, so growing or destroying
// bytes afterwards leaves them dangling.
FakeTcg2::Log FakeTcg2::log_in(const std::vector<uint8_t>& bytes, uint32_t last_offset) {
  const uintptr_t start = reinterpret_cast<uintptr_t>(bytes.data());
  return {EFI_SUCCESS, start, start + last_offset};
}

}  // namespace fake_uefi
