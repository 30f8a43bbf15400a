// The stub's bounded formatter: the integer, character, string and pointer
// conversions of the printf family, with UTF-16 strings and characters
// (%ls, %lc) converted to UTF-8. It never writes outside the buffer, never
// leaves a partial UTF-8 character in a cut text, allocates nothing and
// prints 64-bit decimals without any division.
#pragma once

#include <stdarg.h>
#include <stdint.h>

namespace uefi_stub {

// The directives are this formatter's own (l is no size on 32-bit values but
// makes s and c UTF-16), so no printf format checking applies.
//
// Formats into buf (size bytes, terminator included). Returns the length
// that the complete output has without its terminator, whether or not it
// fitted; when size is at least 1 the buffer ends with a 0 byte at the
// smaller of the result and size - 1. With size 0 nothing is written.
uint32_t vsnprintf(char* buf, uint32_t size, const char* format, va_list args);
uint32_t snprintf(char* buf, uint32_t size, const char* format, ...);

}  // namespace uefi_stub
