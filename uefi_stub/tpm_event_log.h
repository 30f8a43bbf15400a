// The firmware's TPM event log, copied for the kernel into a configuration
// table.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "uefi_stub/efi.h"

// Published under EVENT_LOG_CONFIG_TABLE_GUID: one EfiLoaderData pool block
// of log_size + 12 bytes, cleared before it is filled, so the three bytes
// after the log are 0.
struct event_log_record {
  uint32_t log_size;           // bytes of log_bytes
  uint32_t final_events_size;  // bytes of the final-events table's events then
  uint8_t log_format;          // EFI_TCG2_EVENT_LOG_FORMAT_TCG_2 or _TCG_1_2
  uint8_t log_bytes[];         // the log from the firmware's first event on
};
static_assert(offsetof(event_log_record, log_size) == 0, "event_log_record.log_size");
static_assert(offsetof(event_log_record, final_events_size) == 4, "event_log_record.final_events_size");
static_assert(offsetof(event_log_record, log_format) == 8, "event_log_record.log_format");
static_assert(offsetof(event_log_record, log_bytes) == 9, "event_log_record.log_bytes");

namespace uefi_stub {

constexpr EFI_GUID EVENT_LOG_CONFIG_TABLE_GUID = {
    0xb7799cb0, 0xeca2, 0x4943, {0x96, 0x67, 0x1f, 0xae, 0x07, 0xb7, 0x47, 0xfa}};
// The record is this much longer than the log.
constexpr uint32_t EVENT_LOG_RECORD_OVERHEAD = 12;

// A TCG 2 log begins with a header event (a TCG_PCR_EVENT of type
// EV_NO_ACTION) whose data names the log format by this 16-byte signature,
// NUL included, at this offset from the event's start, and lists the digest
// algorithms and sizes that every later event uses.
constexpr char TCG2_LOG_HEADER_SIGNATURE[16] = {'S', 'p', 'e', 'c', ' ', 'I', 'D', ' ',
                                                'E', 'v', 'e', 'n', 't', '0', '3', '\0'};
constexpr uint32_t TCG2_LOG_HEADER_SIGNATURE_OFFSET = 32;

// The size in bytes of the TCG_PCR_EVENT2 at event, measured against the
// log's header event (which lists the digest sizes), or 0 when it cannot be
// measured: a header without the TCG 2 signature, a digest
// count other than the header's algorithm count, an algorithm the header
// does not list, EventType and EventSize both 0, or a size beyond 32 bits.
// Every field is read byte by byte, little-endian, at any alignment.
uint32_t tcg2_event_size(const uint8_t* event, const uint8_t* header);

// Copies the firmware's log (TCG 2 format, else TCG 1.2) into a new
// event_log_record and publishes it; with no protocol or no log nothing
// happens. A log whose last entry lies below its first, or whose record size
// would not fit in 32 bits, gets no table. Leaves nothing allocated except
// the installed record; nothing it meets stops the boot.
void install_tpm_event_log();

}  // namespace uefi_stub
