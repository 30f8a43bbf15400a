// The stub's text library: byte classes, substring search, bounded
// comparison and the number parsers for option values. All work on
// NUL-terminated byte strings and allocate nothing.
#pragma once

#include <stddef.h>
#include <stdint.h>

namespace uefi_stub {

// Class bits of char_class_table (ISO 8859-1 classes; 0x80-0x9F have none).
constexpr uint8_t CHAR_UPPER = 0x01;
constexpr uint8_t CHAR_LOWER = 0x02;
constexpr uint8_t CHAR_DIGIT = 0x04;
constexpr uint8_t CHAR_CONTROL = 0x08;
constexpr uint8_t CHAR_PUNCTUATION = 0x10;
constexpr uint8_t CHAR_SPACE = 0x20;
constexpr uint8_t CHAR_HEX_LETTER = 0x40;
constexpr uint8_t CHAR_HARD_SPACE = 0x80;

// Indexed by the unsigned value of a byte.
extern const uint8_t char_class_table[256];

inline bool char_has_class(uint8_t byte, uint8_t classes) {
  return (char_class_table[byte] & classes) != 0;
}

// The first occurrence of needle in haystack, or null; an empty needle gives
// the haystack.
const char* strstr(const char* haystack, const char* needle);

// Compares at most n bytes as unsigned values; returns exactly -1, 0 or 1.
int strncmp(const char* a, const char* b, size_t n);

// Reads an unsigned number in base 0 (chosen from the text: "0x" with a
// digit after it is hexadecimal, a leading "0" octal, else decimal) or 2..16
// (base 16 skips a "0x"). No sign and no white space; wraps modulo 2^64.
// end, when given, receives the first byte not consumed.
uint64_t parse_unsigned(const char* text, const char** end, uint32_t base);

// parse_unsigned's low 32 bits, negated after a leading "-".
int32_t parse_signed(const char* text, const char** end, uint32_t base);

// Results of next_int_in_list.
constexpr int LIST_END = 0;         // no number at the cursor
constexpr int LIST_LAST = 1;        // a number, and the list ends after it
constexpr int LIST_MORE = 2;        // a number and a ',' (stepped over)
constexpr int LIST_RANGE_FROM = 3;  // a number and a '-' (cursor left on it)

// Reads one integer of a comma-separated list at *cursor and moves the
// cursor past it. value, when given, receives it.
int next_int_in_list(const char** cursor, int32_t* value);

// Fills values[1..] from a list such as "1,3-5,9" and values[0] with the
// count; values holds capacity elements. With capacity 0 the list is only
// counted (values needs one element). Returns where the scan stopped.
const char* parse_int_list(const char* text, uint32_t capacity, int32_t* values);

// A number (base 0) with an optional suffix K, M, G, T, P or E (either case)
// for a power of 1024. end, when given, receives the position after it.
uint64_t parse_size_with_suffix(const char* text, const char** end);

}  // namespace uefi_stub
