// Console output and levelled messages (see console.h).
#include "uefi_stub/console.h"

#include <stdarg.h>

#include "uefi_stub/format.h"
#include "uefi_stub/globals.h"

namespace uefi_stub {
namespace {

// Number of leading one bits of a byte (0..8).
uint32_t leading_ones(uint32_t byte) {
  uint32_t n = 0;
  // Stops at the first clear bit: 0xE2 is 1110 0010 and gives 3.
  while (n < 8 && (byte & (0x80u >> n)) != 0) {
    ++n;
  }
  return n;
}

// The smallest value that needs a sequence of n bytes (n = 2, 3, 4).
uint32_t shortest_form_minimum(uint32_t n) {
  return n == 2 ? 0x80 : (n == 3 ? 0x800 : 0x10000);
}

}  // namespace

EFI_STATUS console_output_string(CHAR16* text) {
  EFI_SYSTEM_TABLE* const table = system_table;
  if (table == nullptr || table->ConOut == nullptr) {
    return EFI_UNSUPPORTED;
  }
  return table->ConOut->OutputString(table->ConOut, text);
}

void console_write_utf8(const char* text) {
  CHAR16 staging[CONSOLE_STAGING_UNITS];
  uint32_t count = 0;
  const uint8_t* s = reinterpret_cast<const uint8_t*>(text);
  while (*s != 0) {
    const uint32_t lead = *s;
    if (lead == '\n') {
      staging[count++] = 0x000D;
    }
    uint32_t value = lead;
    uint32_t consumed = 1;
    const uint32_t n = leading_ones(lead);
    if (n >= 2 && n <= 4) {
      // Keeps the payload bits of the lead byte: for E2 82 AC, 0xE2 & 0x0F is 2, and the two
      // continuation bytes extend it to 0x20AC.
      uint32_t decoded = lead & (0x7Fu >> n);
      uint32_t i = 1;
      // A NUL is no continuation byte, so this never reads past the text.
      for (; i < n && s[i] >= 0x80 && s[i] <= 0xBF; ++i) {
        decoded = (decoded << 6) | (s[i] & 0x3Fu);
      }
      // A rejected sequence leaves value and consumed at the single lead byte. C0 80 decodes to 0,
      // below 0x80, so C0 is written alone and the scan goes on at 80.
      if (i == n && decoded < 0x110000 && (decoded < 0xD800 || decoded > 0xDFFF) &&
          decoded >= shortest_form_minimum(n)) {
        value = decoded;
        consumed = n;
      }
    }
    if (value >= 0x10000) {
      // Surrogate pair: 0x1F600 less 0x10000 is 0xF600, which gives 0xD83D and 0xDE00.
      staging[count++] = static_cast<CHAR16>(0xD800 + ((value - 0x10000) >> 10));
      staging[count++] = static_cast<CHAR16>(0xDC00 + (value & 0x3FF));
    } else {
      staging[count++] = static_cast<CHAR16>(value);
    }
    s += consumed;
    // Tested after whole characters, so a surrogate pair or a CR LF is not split between two
    // strings.
    if (count > CONSOLE_FLUSH_THRESHOLD || *s == 0) {
      staging[count] = 0;
      console_output_string(staging);
      count = 0;
    }
  }
}

int32_t stub_print(const char* format, ...) {
  const int32_t level = stub_log_level;
  const char* body = format;
  if (format[0] == LEVEL_MARKER_BYTE && format[1] >= '0' && format[1] <= '7') {
    if (format[1] - '0' >= level) {
      return 0;
    }
    console_write_utf8("EFI stub: ");
    // Skips the marker byte and the level character, so that neither reaches the formatter.
    body += 2;
  } else if (format[0] == LEVEL_MARKER_BYTE && format[1] == 'c') {
    if (level < 0) {
      return 0;
    }
    body += 2;
  } else if (level < 0) {
    return 0;
  }

  char text[STUB_PRINT_BUFFER_SIZE];
  va_list args;
  va_start(args, format);
  const uint32_t length = vsnprintf(text, sizeof text, body, args);
  va_end(args);
  console_write_utf8(text);
  // The length is that of the whole message, so 256 already means a cut: the terminator takes one
  // of the 256 bytes.
  if (length < STUB_PRINT_BUFFER_SIZE) {
    return static_cast<int32_t>(length);
  }
  console_write_utf8("[Message truncated]\n");
  return -1;
}

}  // namespace uefi_stub
