// The stub's console: levelled messages on the firmware's text console.
//
// A message format may begin with a level marker: byte 0x01 and a digit
// '0'-'7' (the level; shown only when it is below stub_log_level, with the
// prefix "EFI stub: "), or 0x01 and 'c' (a continuation: never filtered by
// level, no prefix). The marker itself is not printed. A format without a
// marker is shown unless stub_log_level is negative.
#pragma once

#include <stdint.h>

#include "uefi_stub/efi.h"

// Level markers, to be joined with the message text: STUB_ERROR "ERROR: ...".
#define STUB_LEVEL_MARKER "\x01"
#define STUB_ERROR STUB_LEVEL_MARKER "3"
#define STUB_WARNING STUB_LEVEL_MARKER "4"
#define STUB_INFO STUB_LEVEL_MARKER "6"
#define STUB_DEBUG STUB_LEVEL_MARKER "7"
#define STUB_CONTINUATION STUB_LEVEL_MARKER "c"

namespace uefi_stub {

constexpr char LEVEL_MARKER_BYTE = 0x01;
constexpr uint32_t STUB_PRINT_BUFFER_SIZE = 256;
// The staging text holds up to 125 units, then at most two more (a
// surrogate pair, or CR LF) and the terminating 0.
constexpr uint32_t CONSOLE_STAGING_UNITS = 130;
constexpr uint32_t CONSOLE_FLUSH_THRESHOLD = 125;

// Hands one NUL-terminated UTF-16 string to the firmware console's
// OutputString and returns its status. Without a system table or console
// output protocol the text is dropped (EFI_UNSUPPORTED).
EFI_STATUS console_output_string(CHAR16* text);

// Writes NUL-terminated UTF-8 text to the console as UTF-16, with a carriage
// return before every line feed, in pieces of at most 127 units. Bytes that
// start no valid, shortest-form sequence of a scalar value are written as
// the character of the same code. Output errors are ignored.
void console_write_utf8(const char* text);

// Formats a message (optionally led by a level marker) into 256 bytes and
// writes it. Returns 0 when it was not shown, its length (0..255) when shown
// whole, and -1 when it was cut (then "[Message truncated]\n" follows it).
int32_t stub_print(const char* format, ...);

}  // namespace uefi_stub
