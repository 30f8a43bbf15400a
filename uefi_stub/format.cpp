// The stub's formatter (see format.h).
//
// Directive: '%', flags "-0+ #", width (digits or '*'), '.' precision
// (digits or '*'), modifier hh, h, l or ll, conversion d i u o x X p c s (and
// lc, ls). Any other conversion character, or the format's end inside a
// directive, ends the text there.
#include "uefi_stub/format.h"

#include "uefi_stub/string_routines.h"

namespace uefi_stub {
namespace {

// One UTF-16 code unit (CHAR16 in the firmware interface; spelt out here so
// that the formatter also builds where that interface does not).
using utf16_unit = uint16_t;

// Lower-case hexadecimal comes from setting bit 0x20 of these characters,
// which leaves '0'-'9' alone and turns 'A'-'F' into 'a'-'f'.
constexpr char digit_table[] = "0123456789ABCDEF";
constexpr char LOWER_CASE_BIT = 0x20;

constexpr uint32_t FLAG_LEFT = 0x01;
constexpr uint32_t FLAG_ZERO = 0x02;
constexpr uint32_t FLAG_PLUS = 0x04;
constexpr uint32_t FLAG_SPACE = 0x08;
constexpr uint32_t FLAG_ALTERNATE = 0x10;

enum length_modifier { MOD_NONE, MOD_HH, MOD_H, MOD_L, MOD_LL };

constexpr int64_t NO_PRECISION = -1;
constexpr uint32_t UNLIMITED = 0x7FFFFFFF;

// Room for the longest conversion: 22 octal digits of a 64-bit value
// (decimal needs 20, hexadecimal 16).
constexpr uint32_t DIGIT_SCRATCH_SIZE = 24;

// The output position counts every byte of the complete output; a byte is
// stored only where the count is below the buffer size.
struct output {
  char* buf;
  uint32_t size;
  uint32_t pos;
};

inline void put_byte(output& out, char c) {
  if (out.pos < out.size) {
    out.buf[out.pos] = c;
  }
  ++out.pos;
}

// count bytes of c; nothing for count <= 0. Bytes past the buffer are only
// counted, so huge widths cost no time.
void put_repeated(output& out, char c, int64_t count) {
  while (count > 0 && out.pos < out.size) {
    out.buf[out.pos++] = c;
    --count;
  }
  if (count > 0) {
    out.pos += static_cast<uint32_t>(count);
  }
}

// A width or precision: a run of decimal digits (32-bit, wrapping), '*'
// (the next argument, signed 32-bit), or 0 without moving.
int32_t parse_field_number(const char*& p, va_list* args) {
  if (*p >= '0' && *p <= '9') {
    uint32_t value = 0;
    while (*p >= '0' && *p <= '9') {
      value = value * 10 + static_cast<uint32_t>(*p - '0');
      ++p;
    }
    return static_cast<int32_t>(value);
  }
  if (*p == '*') {
    ++p;
    return va_arg(*args, int32_t);
  }
  return 0;
}

// Writes v (0..9999) as exactly four digits ending just before end. Divides
// by 10 with the reciprocal 3277 / 2^15, exact for v <= 9999.
void emit_decimal_digits(char* end, uint32_t v) {
  for (int i = 0; i < 3; ++i) {
    const uint32_t q = (v * 3277) >> 15;
    *--end = static_cast<char>('0' + (v - 10 * q));
    v = q;
  }
  *--end = static_cast<char>('0' + v);
}

// Writes value mod 10000 as four digits ending just before end and returns
// value div 10000. The quotient is (value * 0x346DC5D7) >> 43, exact for
// every value below 1,128,869,999.
uint32_t emit_four_digits(char* end, uint32_t value) {
  const uint32_t q =
      static_cast<uint32_t>((static_cast<uint64_t>(value) * 0x346DC5D7u) >> 32) >> 11;
  emit_decimal_digits(end, value - q * 10000);
  return q;
}

// Decimal digits of x ending just before end; returns their start. Works on
// 16-bit pieces a0..a3 and base-10000 groups:
//   2^16 = 6*10^4 + 5536
//   2^32 = 42*10^8 + 9496*10^4 + 7296
//   2^48 = 281*10^12 + 4749*10^8 + 7671*10^4 + 656
// so each group is a 32-bit sum (at most 1,125,520,955) plus the carry of the
// one below. 0 gives no digits.
char* decimal_digits(char* end, uint64_t x) {
  const uint32_t a0 = static_cast<uint32_t>(x) & 0xFFFF;
  const uint32_t a1 = static_cast<uint32_t>(x >> 16) & 0xFFFF;
  const uint32_t a2 = static_cast<uint32_t>(x >> 32) & 0xFFFF;
  const uint32_t a3 = static_cast<uint32_t>(x >> 48) & 0xFFFF;
  uint32_t carry = emit_four_digits(end, a0 + 5536 * a1 + 7296 * a2 + 656 * a3);
  carry = emit_four_digits(end - 4, 6 * a1 + 9496 * a2 + 7671 * a3 + carry);
  carry = emit_four_digits(end - 8, 42 * a2 + 4749 * a3 + carry);
  carry = emit_four_digits(end - 12, 281 * a3 + carry);
  emit_decimal_digits(end - 16, carry);  // at most 1844
  char* p = end - 20;
  while (p < end && *p == '0') {
    ++p;
  }
  return p;
}

char* octal_digits(char* end, uint64_t x) {
  while (x != 0) {
    *--end = static_cast<char>('0' + (x & 7));
    x >>= 3;
  }
  return end;
}

char* hex_digits(char* end, uint64_t x, bool upper) {
  while (x != 0) {
    char c = digit_table[x & 0xF];
    if (!upper) {
      c |= LOWER_CASE_BIT;
    }
    *--end = c;
    x >>= 4;
  }
  return end;
}

struct number_format {
  uint32_t flags;
  int64_t width;
  int64_t precision;
};

// Lays out one number: spaces, sign, prefix, zeros, digits, spaces.
void put_number(output& out, number_format f, char conversion, uint64_t magnitude, char sign) {
  char scratch[DIGIT_SCRATCH_SIZE];
  char* const end = scratch + DIGIT_SCRATCH_SIZE;
  char* digits;
  switch (conversion) {
    case 'o':
      digits = octal_digits(end, magnitude);
      break;
    case 'x':
    case 'p':
      digits = hex_digits(end, magnitude, false);
      break;
    case 'X':
      digits = hex_digits(end, magnitude, true);
      break;
    default:
      digits = decimal_digits(end, magnitude);
      break;
  }
  const int64_t n = end - digits;
  if (sign != 0) {
    f.width -= 1;
  }
  int64_t k = f.precision >= 0 ? f.precision : (conversion == 'p' ? 8 : 1);
  if (n > k) {
    k = n;
  }
  bool prefix = false;
  if (f.flags & FLAG_ALTERNATE) {
    if (conversion == 'o') {
      if (k == n) {
        k += 1;
      }
    } else if (conversion == 'x' || conversion == 'X' || conversion == 'p') {
      if (k > 0) {
        prefix = true;
        f.width -= 2;
      }
    }
  }
  if ((f.flags & FLAG_ZERO) && f.width > k) {
    k = f.width;
  }
  if (!(f.flags & FLAG_LEFT)) {
    put_repeated(out, ' ', f.width - k);
  }
  if (sign != 0) {
    put_byte(out, sign);
  }
  if (prefix) {
    put_byte(out, '0');
    put_byte(out, conversion == 'X' ? 'X' : 'x');
  }
  put_repeated(out, '0', k - n);
  for (char* p = digits; p < end; ++p) {
    put_byte(out, *p);
  }
  if (f.flags & FLAG_LEFT) {
    put_repeated(out, ' ', f.width - k);
  }
}

void put_bytes(output& out, const number_format& f, const char* bytes, uint32_t length) {
  if (!(f.flags & FLAG_LEFT)) {
    put_repeated(out, ' ', f.width - length);
  }
  for (uint32_t i = 0; i < length; ++i) {
    put_byte(out, bytes[i]);
  }
  if (f.flags & FLAG_LEFT) {
    put_repeated(out, ' ', f.width - length);
  }
}

constexpr char null_text[] = "(null)";
constexpr uint32_t NULL_TEXT_LENGTH = 6;

// What a NULL string prints: "(null)" unless a precision below 6 cuts it
// to nothing.
uint32_t null_length(int64_t precision) {
  return (precision < 0 || precision >= NULL_TEXT_LENGTH) ? NULL_TEXT_LENGTH : 0;
}

// One character of a UTF-16 string, as the UTF-8 conversion sees it.
struct utf16_character {
  uint32_t code;
  uint32_t units;  // 1, or 2 for a surrogate pair
  uint32_t bytes;  // its UTF-8 length
};

constexpr uint32_t REPLACEMENT_CHARACTER = 0xFFFD;

// Reads the character at s if it fits into budget bytes; false at the end of
// the string or when it does not fit (with budget 0, without reading s). A high surrogate is taken only with at
// least 4 bytes of budget; without a low surrogate after it, it becomes
// U+FFFD, as does a lone low surrogate.
bool next_utf16_character(const utf16_unit* s, uint32_t budget, utf16_character& c) {
  // With the budget spent nothing more is read: a precision may end the text
  // at the last unit of a buffer that holds no terminating 0.
  if (budget == 0) {
    return false;
  }
  const uint32_t u = s[0];
  if (u == 0) {
    return false;
  }
  c.code = u;
  c.units = 1;
  if (u < 0x80) {
    c.bytes = 1;
  } else if (u < 0x800) {
    c.bytes = 2;
  } else if (u >= 0xD800 && u <= 0xDBFF) {
    if (budget < 4) {
      return false;
    }
    const uint32_t low = s[1];
    if (low >= 0xDC00 && low <= 0xDFFF) {
      c.code = 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00);
      c.units = 2;
      c.bytes = 4;
    } else {
      c.code = REPLACEMENT_CHARACTER;
      c.bytes = 3;
    }
  } else {
    if (u >= 0xDC00 && u <= 0xDFFF) {
      c.code = REPLACEMENT_CHARACTER;
    }
    c.bytes = 3;
  }
  return c.bytes <= budget;
}

// Stores one character as UTF-8. A longer character first gets a 0 byte at
// its lead position and is stored whole only if it fits with room left for
// the terminator, so a cut text never ends inside a character.
void put_utf8(output& out, const utf16_character& c) {
  if (c.bytes == 1) {
    put_byte(out, static_cast<char>(c.code));
    return;
  }
  uint8_t seq[4];
  if (c.bytes == 2) {
    seq[0] = static_cast<uint8_t>(0xC0 | (c.code >> 6));
  } else if (c.bytes == 3) {
    seq[0] = static_cast<uint8_t>(0xE0 | (c.code >> 12));
    seq[1] = static_cast<uint8_t>(0x80 | ((c.code >> 6) & 0x3F));
  } else {
    seq[0] = static_cast<uint8_t>(0xF0 | (c.code >> 18));
    seq[1] = static_cast<uint8_t>(0x80 | ((c.code >> 12) & 0x3F));
    seq[2] = static_cast<uint8_t>(0x80 | ((c.code >> 6) & 0x3F));
  }
  seq[c.bytes - 1] = static_cast<uint8_t>(0x80 | (c.code & 0x3F));
  if (out.pos < out.size) {
    out.buf[out.pos] = 0;
    if (out.size - out.pos > c.bytes) {
      for (uint32_t i = 0; i < c.bytes; ++i) {
        out.buf[out.pos + i] = static_cast<char>(seq[i]);
      }
    }
  }
  out.pos += c.bytes;
}

// %ls and %lc: a first pass measures the characters that fit the budget, a
// second one stores them.
void put_utf16(output& out, const number_format& f, const utf16_unit* s, uint32_t budget) {
  uint32_t length = 0;
  utf16_character c;
  for (const utf16_unit* p = s; next_utf16_character(p, budget - length, c); p += c.units) {
    length += c.bytes;
  }
  if (!(f.flags & FLAG_LEFT)) {
    put_repeated(out, ' ', f.width - length);
  }
  uint32_t written = 0;
  for (const utf16_unit* p = s; next_utf16_character(p, budget - written, c); p += c.units) {
    put_utf8(out, c);
    written += c.bytes;
  }
  if (f.flags & FLAG_LEFT) {
    put_repeated(out, ' ', f.width - length);
  }
}

}  // namespace

uint32_t vsnprintf(char* buf, uint32_t size, const char* format, va_list ap) {
  va_list args;
  va_copy(args, ap);
  output out = {buf, size, 0};
  const char* p = format;
  while (*p != '\0') {
    if (*p != '%') {
      put_byte(out, *p++);
      continue;
    }
    if (p[1] == '%') {
      put_byte(out, '%');
      p += 2;
      continue;
    }
    ++p;

    number_format f = {0, 0, NO_PRECISION};
    for (;; ++p) {
      if (*p == '-') {
        f.flags |= FLAG_LEFT;
      } else if (*p == '0') {
        f.flags |= FLAG_ZERO;
      } else if (*p == '+') {
        f.flags |= FLAG_PLUS;
      } else if (*p == ' ') {
        f.flags |= FLAG_SPACE;
      } else if (*p == '#') {
        f.flags |= FLAG_ALTERNATE;
      } else {
        break;
      }
    }
    const int32_t width = parse_field_number(p, &args);
    f.width = width;
    if (width < 0) {
      f.flags |= FLAG_LEFT;
      f.width = -static_cast<int64_t>(width);
    }
    if (f.flags & FLAG_LEFT) {
      f.flags &= ~FLAG_ZERO;
    }
    if (*p == '.') {
      ++p;
      const int32_t precision = parse_field_number(p, &args);
      if (precision >= 0) {
        f.precision = precision;
        f.flags &= ~FLAG_ZERO;
      }
    }
    length_modifier modifier = MOD_NONE;
    if (*p == 'h') {
      ++p;
      modifier = MOD_H;
      if (*p == 'h') {
        ++p;
        modifier = MOD_HH;
      }
    } else if (*p == 'l') {
      ++p;
      modifier = MOD_L;
      if (*p == 'l') {
        ++p;
        modifier = MOD_LL;
      }
    }

    const char conversion = *p;
    switch (conversion) {
      case 'd':
      case 'i': {
        int64_t value;
        if (modifier == MOD_LL) {
          value = va_arg(args, long long);
        } else {
          const int32_t slot = va_arg(args, int32_t);
          if (modifier == MOD_HH) {
            value = static_cast<int8_t>(slot);
          } else if (modifier == MOD_H) {
            value = static_cast<int16_t>(slot);
          } else {
            value = slot;
          }
        }
        char sign = 0;
        uint64_t magnitude = static_cast<uint64_t>(value);
        if (value < 0) {
          sign = '-';
          magnitude = 0 - magnitude;
        } else if (f.flags & FLAG_PLUS) {
          sign = '+';
        } else if (f.flags & FLAG_SPACE) {
          sign = ' ';
        }
        put_number(out, f, conversion, magnitude, sign);
        break;
      }
      case 'u':
      case 'o':
      case 'x':
      case 'X': {
        uint64_t value;
        if (modifier == MOD_LL) {
          value = va_arg(args, unsigned long long);
        } else {
          const uint32_t slot = va_arg(args, uint32_t);
          if (modifier == MOD_HH) {
            value = static_cast<uint8_t>(slot);
          } else if (modifier == MOD_H) {
            value = static_cast<uint16_t>(slot);
          } else {
            value = slot;
          }
        }
        put_number(out, f, conversion, value, 0);
        break;
      }
      case 'p': {
        const uintptr_t value = reinterpret_cast<uintptr_t>(va_arg(args, void*));
        put_number(out, f, conversion, value, 0);
        break;
      }
      case 'c': {
        const int32_t slot = va_arg(args, int32_t);
        if (modifier == MOD_L) {
          const utf16_unit unit[2] = {static_cast<utf16_unit>(slot), 0};
          put_utf16(out, f, unit, UNLIMITED);
        } else {
          const char byte = static_cast<char>(slot);
          put_bytes(out, f, &byte, 1);
        }
        break;
      }
      case 's': {
        const void* arg = va_arg(args, const void*);
        if (arg == nullptr) {
          put_bytes(out, f, null_text, null_length(f.precision));
        } else if (modifier == MOD_L) {
          const uint32_t budget = f.precision >= 0 ? static_cast<uint32_t>(f.precision) : UNLIMITED;
          put_utf16(out, f, static_cast<const utf16_unit*>(arg), budget);
        } else {
          const char* s = static_cast<const char*>(arg);
          const size_t limit = f.precision >= 0 ? static_cast<size_t>(f.precision) : UNLIMITED;
          put_bytes(out, f, s, static_cast<uint32_t>(strnlen(s, limit)));
        }
        break;
      }
      default:
        // An unknown conversion, or the format's end inside a directive.
        goto done;
    }
    ++p;
  }
done:
  va_end(args);
  if (size != 0) {
    buf[out.pos < size - 1 ? out.pos : size - 1] = '\0';
  }
  return out.pos;
}

uint32_t snprintf(char* buf, uint32_t size, const char* format, ...) {
  va_list args;
  va_start(args, format);
  const uint32_t length = vsnprintf(buf, size, format, args);
  va_end(args);
  return length;
}

}  // namespace uefi_stub
