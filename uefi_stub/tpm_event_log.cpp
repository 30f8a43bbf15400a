// TPM event log table (see tpm_event_log.h).
#include "uefi_stub/tpm_event_log.h"

#include "uefi_stub/byte_order.h"
#include "uefi_stub/console.h"
#include "uefi_stub/globals.h"
#include "uefi_stub/memory.h"
#include "uefi_stub/string_routines.h"

namespace uefi_stub {
namespace {

// TCG_PCR_EVENT (the TCG 1.2 form, also the TCG 2 log's first event).
constexpr uint32_t PCR_EVENT_PCR_INDEX = 0;
constexpr uint32_t PCR_EVENT_TYPE = 4;
constexpr uint32_t PCR_EVENT_DIGEST = 8;
constexpr uint32_t PCR_EVENT_DIGEST_SIZE = 20;
constexpr uint32_t PCR_EVENT_EVENT_SIZE = 28;
constexpr uint32_t PCR_EVENT_HEADER_SIZE = 32;
// The header event's data (offsets from the event's start): the signature,
// then the algorithm count and one (algorithmId, digestSize) pair each.
constexpr uint32_t HEADER_ALGORITHM_COUNT = 56;
constexpr uint32_t HEADER_DIGEST_SIZES = 60;
constexpr uint32_t HEADER_DIGEST_SIZE_ENTRY = 4;  // algorithmId, digestSize
constexpr uint32_t EV_NO_ACTION = 3;
// TCG_PCR_EVENT2.
constexpr uint32_t PCR_EVENT2_DIGEST_COUNT = 8;
constexpr uint32_t PCR_EVENT2_DIGESTS = 12;
constexpr uint32_t TPMT_HA_ALGORITHM_SIZE = 2;
// EFI_TCG2_FINAL_EVENTS_TABLE: Version and NumberOfEvents (64 bits each),
// then the events.
constexpr uint32_t FINAL_EVENTS_COUNT = offsetof(EFI_TCG2_FINAL_EVENTS_TABLE, NumberOfEvents);
constexpr uint32_t FINAL_EVENTS_FIRST = sizeof(EFI_TCG2_FINAL_EVENTS_TABLE);

bool is_tcg2_log_header(const uint8_t* header) {
  if (read_le32(header + PCR_EVENT_PCR_INDEX) != 0 || read_le32(header + PCR_EVENT_TYPE) != EV_NO_ACTION) {
    return false;
  }
  for (uint32_t i = 0; i < PCR_EVENT_DIGEST_SIZE; ++i) {
    if (header[PCR_EVENT_DIGEST + i] != 0) {
      return false;
    }
  }
  return memcmp(header + TCG2_LOG_HEADER_SIGNATURE_OFFSET, TCG2_LOG_HEADER_SIGNATURE,
                sizeof TCG2_LOG_HEADER_SIGNATURE) == 0;
}

// The digest size that the header lists for an algorithm (its first entry),
// or false.
bool listed_digest_size(const uint8_t* header, uint32_t algorithms, uint32_t algorithm, uint32_t* size) {
  const uint8_t* entry = header + HEADER_DIGEST_SIZES;
  for (uint32_t i = 0; i < algorithms; ++i, entry += HEADER_DIGEST_SIZE_ENTRY) {
    if (read_le16(entry) == algorithm) {
      *size = read_le16(entry + 2);
      return true;
    }
  }
  return false;
}

// One GetEventLog call; a log at location 0 counts as none.
bool get_event_log(EFI_TCG2_PROTOCOL* tcg2, EFI_TCG2_EVENT_LOG_FORMAT format, EFI_PHYSICAL_ADDRESS* first,
                   EFI_PHYSICAL_ADDRESS* last) {
  BOOLEAN truncated = 0;
  *first = 0;
  *last = 0;
  return tcg2->GetEventLog(tcg2, format, first, last, &truncated) == EFI_SUCCESS && *first != 0;
}

// The bytes of the final-events table's events, up to the first one that
// cannot be measured against the main log's header.
uint32_t final_events_size(const uint8_t* header) {
  EFI_GUID guid = EFI_TCG2_FINAL_EVENTS_TABLE_GUID;
  const uint8_t* const table = static_cast<const uint8_t*>(find_config_table(guid));
  if (table == nullptr) {
    return 0;
  }
  // The low word of NumberOfEvents, as a signed count.
  uint32_t total = 0;
  for (int32_t left = static_cast<int32_t>(read_le32(table + FINAL_EVENTS_COUNT)); left > 0; --left) {
    const uint32_t size = tcg2_event_size(table + FINAL_EVENTS_FIRST + total, header);
    // A failed event ends the sum: the position would stay, so every later
    // event would add 0 as well.
    if (size == 0 || total + size < total) {
      break;
    }
    total += size;
  }
  return total;
}

}  // namespace

uint32_t tcg2_event_size(const uint8_t* event, const uint8_t* header) {
  if (!is_tcg2_log_header(header)) {
    return 0;
  }
  const uint32_t algorithms = read_le32(header + HEADER_ALGORITHM_COUNT);
  if (algorithms == 0 || algorithms != read_le32(event + PCR_EVENT2_DIGEST_COUNT)) {
    return 0;
  }
  // 64-bit, so that no count of digests can wrap the position.
  uint64_t at = PCR_EVENT2_DIGESTS;
  for (uint32_t i = 0; i < algorithms; ++i) {
    uint32_t digest_size = 0;
    if (!listed_digest_size(header, algorithms, read_le16(event + at), &digest_size)) {
      return 0;
    }
    at += TPMT_HA_ALGORITHM_SIZE + digest_size;
    if (at > 0xFFFFFFFFu) {
      return 0;
    }
  }
  const uint32_t event_size = read_le32(event + at);
  if (read_le32(event + PCR_EVENT_TYPE) == 0 && event_size == 0) {
    return 0;
  }
  const uint64_t size = at + 4 + event_size;
  return size > 0xFFFFFFFFu ? 0 : static_cast<uint32_t>(size);
}

void install_tpm_event_log() {
  EFI_BOOT_SERVICES* const bs = system_table->BootServices;
  EFI_GUID protocol_guid = EFI_TCG2_PROTOCOL_GUID;
  void* interface = nullptr;
  if (bs->LocateProtocol(&protocol_guid, nullptr, &interface) != EFI_SUCCESS) {
    return;
  }
  EFI_TCG2_PROTOCOL* const tcg2 = static_cast<EFI_TCG2_PROTOCOL*>(interface);

  EFI_PHYSICAL_ADDRESS first_entry = 0;
  EFI_PHYSICAL_ADDRESS last_entry = 0;
  EFI_TCG2_EVENT_LOG_FORMAT format = EFI_TCG2_EVENT_LOG_FORMAT_TCG_2;
  if (!get_event_log(tcg2, format, &first_entry, &last_entry)) {
    format = EFI_TCG2_EVENT_LOG_FORMAT_TCG_1_2;
    if (!get_event_log(tcg2, format, &first_entry, &last_entry)) {
      return;
    }
  }
  const uint32_t first = static_cast<uint32_t>(first_entry);
  const uint32_t last = static_cast<uint32_t>(last_entry);
  const uint8_t* const log = static_cast<const uint8_t*>(address_to_pointer(first));

  // The firmware names only the first and the last event; the log ends with
  // the last one. The sum is 64-bit: a last entry below the first, or a log
  // too large for the record's 32-bit size, gets no table.
  uint64_t log_size = 0;
  if (last_entry != 0) {
    if (last < first) {
      return;
    }
    const uint8_t* const last_event = static_cast<const uint8_t*>(address_to_pointer(last));
    const uint64_t last_size = format == EFI_TCG2_EVENT_LOG_FORMAT_TCG_1_2
                                   ? uint64_t{PCR_EVENT_HEADER_SIZE} + read_le32(last_event + PCR_EVENT_EVENT_SIZE)
                                   : tcg2_event_size(last_event, log);
    log_size = uint64_t{last - first} + last_size;
  }
  if (log_size + EVENT_LOG_RECORD_OVERHEAD > 0xFFFFFFFFu) {
    return;
  }
  const uint32_t record_size = static_cast<uint32_t>(log_size) + EVENT_LOG_RECORD_OVERHEAD;

  void* buffer = nullptr;
  if (bs->AllocatePool(EfiLoaderData, record_size, &buffer) != EFI_SUCCESS) {
    stub_print(STUB_ERROR "ERROR: Unable to allocate memory for event log\n");
    return;
  }
  event_log_record* const record = static_cast<event_log_record*>(buffer);
  const uint32_t final_size = format == EFI_TCG2_EVENT_LOG_FORMAT_TCG_2 ? final_events_size(log) : 0;

  memset(record, 0, record_size);
  record->log_size = static_cast<uint32_t>(log_size);
  record->final_events_size = final_size;
  record->log_format = static_cast<uint8_t>(format);
  memcpy(record->log_bytes, log, static_cast<uint32_t>(log_size));

  EFI_GUID table_guid = EVENT_LOG_CONFIG_TABLE_GUID;
  if (bs->InstallConfigurationTable(&table_guid, record) != EFI_SUCCESS) {
    bs->FreePool(record);
  }
}

}  // namespace uefi_stub
