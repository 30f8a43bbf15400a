// Byte classes, substring search, bounded comparison and number parsing
// (see text.h).
#include "uefi_stub/text.h"

#include "uefi_stub/string_routines.h"

namespace uefi_stub {

// Latin-1 classes: 0x08 control, 0x28 control + space (TAB..CR), 0xA0 space
// + hard space (' ', NBSP), 0x10 punctuation, 0x04 digit, 0x41 upper hex
// letter, 0x01 upper, 0x42 lower hex letter, 0x02 lower.
const uint8_t char_class_table[256] = {
    0x08, 0x08, 0x08, 0x08, 0x08, 0x08, 0x08, 0x08, 0x08, 0x28, 0x28, 0x28, 0x28, 0x28, 0x08, 0x08,  // 0x00
    0x08, 0x08, 0x08, 0x08, 0x08, 0x08, 0x08, 0x08, 0x08, 0x08, 0x08, 0x08, 0x08, 0x08, 0x08, 0x08,  // 0x10
    0xa0, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10,  // 0x20
    0x04, 0x04, 0x04, 0x04, 0x04, 0x04, 0x04, 0x04, 0x04, 0x04, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10,  // 0x30
    0x10, 0x41, 0x41, 0x41, 0x41, 0x41, 0x41, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01,  // 0x40
    0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x10, 0x10, 0x10, 0x10, 0x10,  // 0x50
    0x10, 0x42, 0x42, 0x42, 0x42, 0x42, 0x42, 0x02, 0x02, 0x02, 0x02, 0x02, 0x02, 0x02, 0x02, 0x02,  // 0x60
    0x02, 0x02, 0x02, 0x02, 0x02, 0x02, 0x02, 0x02, 0x02, 0x02, 0x02, 0x10, 0x10, 0x10, 0x10, 0x08,  // 0x70
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  // 0x80
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  // 0x90
    0xa0, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10,  // 0xA0
    0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10,  // 0xB0
    0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01,  // 0xC0
    0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x10, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x02,  // 0xD0
    0x02, 0x02, 0x02, 0x02, 0x02, 0x02, 0x02, 0x02, 0x02, 0x02, 0x02, 0x02, 0x02, 0x02, 0x02, 0x02,  // 0xE0
    0x02, 0x02, 0x02, 0x02, 0x02, 0x02, 0x02, 0x10, 0x02, 0x02, 0x02, 0x02, 0x02, 0x02, 0x02, 0x02,  // 0xF0
};

// Plain scan of every start position, with no preprocessing of the needle. Both lengths are
// measured first, so both strings must be NUL-terminated.
const char* strstr(const char* haystack, const char* needle) {
  const size_t m = strlen(needle);
  if (m == 0) {
    return haystack;
  }
  const size_t h = strlen(haystack);
  // Must come before the loop: h - m is unsigned and would wrap to a huge bound for a needle
  // longer than the haystack. With h = 5 and m = 2 the last start tried is 3.
  if (m > h) {
    return nullptr;
  }
  for (size_t i = 0; i <= h - m; ++i) {
    if (memcmp(haystack + i, needle, m) == 0) {
      return haystack + i;
    }
  }
  return nullptr;
}

int strncmp(const char* a, const char* b, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    const uint8_t x = static_cast<uint8_t>(a[i]);
    const uint8_t y = static_cast<uint8_t>(b[i]);
    // A string that ends first differs here, because its 0 byte is compared with a non-zero one,
    // so neither string is read past its terminator.
    if (x != y) {
      return x > y ? 1 : -1;
    }
    if (x == 0) {
      return 0;
    }
  }
  return 0;
}

namespace {

// Accepts a-f and A-F whatever the base is; the caller has to reject digits that are too large for
// its base.
bool is_digit_candidate(char c) {
  return char_has_class(static_cast<uint8_t>(c), CHAR_DIGIT | CHAR_HEX_LETTER);
}

// Valid only for bytes that passed is_digit_candidate. Setting bit 0x20 folds upper case to lower,
// so 'F' becomes 'f' and gives 15.
uint32_t digit_value(char c) {
  if (c >= '0' && c <= '9') {
    return static_cast<uint32_t>(c - '0');
  }
  return static_cast<uint32_t>((c | 0x20) - 'a' + 10);
}

bool is_hex_prefix(const char* text) {
  return text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
}

}  // namespace

// Text without a digit gives 0 and leaves end at the start, which next_int_in_list uses to tell a
// missing number from a real 0.
uint64_t parse_unsigned(const char* text, const char** end, uint32_t base) {
  const char* p = text;
  if (base == 0) {
    if (p[0] != '0') {
      // The digit after the x is required here, so "0xg" falls through to octal, reads the "0" and
      // stops at the 'x'. An explicit base 16 skips the prefix without that check.
      base = 10;
    } else if ((p[1] == 'x' || p[1] == 'X') && is_digit_candidate(p[2])) {
      base = 16;
      p += 2;
    } else {
      base = 8;
    }
  } else if (base == 16 && is_hex_prefix(p)) {
    p += 2;
  }
  uint64_t value = 0;
  while (is_digit_candidate(*p)) {
    const uint32_t digit = digit_value(*p);
    // Ends the number at a digit outside the base: "08" in base 0 gives 0 with end at the '8', and
    // the 'E' of "1E" is left for parse_size_with_suffix.
    if (digit >= base) {
      break;
    }
    value = value * base + digit;
    ++p;
  }
  if (end != nullptr) {
    *end = p;
  }
  return value;
}

int32_t parse_signed(const char* text, const char** end, uint32_t base) {
  if (text[0] == '-') {
    const uint32_t magnitude = static_cast<uint32_t>(parse_unsigned(text + 1, end, base));
    // Negated as unsigned, where wrapping is defined, so "-2147483648" yields the smallest int32_t
    // without signed overflow.
    return static_cast<int32_t>(0u - magnitude);
  }
  return static_cast<int32_t>(static_cast<uint32_t>(parse_unsigned(text, end, base)));
}

int next_int_in_list(const char** cursor, int32_t* value) {
  const char* p = *cursor;
  if (p == nullptr || *p == '\0') {
    return LIST_END;
  }
  bool negative = false;
  if (*p == '-') {
    negative = true;
    ++p;
    *cursor = p;
  }
  uint32_t number = static_cast<uint32_t>(parse_unsigned(p, cursor, 0));
  if (negative) {
    number = 0u - number;
  }
  if (value != nullptr) {
    *value = static_cast<int32_t>(number);
  }
  // No digit was consumed. The test is against p, after any '-', so a lone "-" also ends the list;
  // *value has already been set to 0 by then.
  if (*cursor == p) {
    return LIST_END;
  }
  if (**cursor == ',') {
    ++*cursor;
    return LIST_MORE;
  }
  if (**cursor == '-') {
    return LIST_RANGE_FROM;
  }
  return LIST_LAST;
}

// Element i of values receives the i-th integer. A range a-b stores a .. b-1
// and then reads b itself as the next entry. The count never exceeds the
// elements that exist: integers beyond capacity - 1 are not stored and not
// counted, so values[1 .. values[0]] are always filled.
const char* parse_int_list(const char* text, uint32_t capacity, int32_t* values) {
  const char* cursor = text;
  uint32_t i = 1;
  while (capacity == 0 || i < capacity) {
    // When only counting, values[0] serves as scratch for each number until the count replaces it
    // at the end.
    int32_t* const slot = capacity == 0 ? &values[0] : &values[i];
    const int result = next_int_in_list(&cursor, slot);
    if (result == LIST_END) {
      break;
    }
    if (result == LIST_RANGE_FROM) {
      const int32_t from = *slot;
      ++cursor;  // the '-'
      // Parsed without moving the cursor, so the next pass reads the upper bound again as an
      // ordinary entry, together with the separator after it.
      const int32_t to = parse_signed(cursor, nullptr, 0);
      // A descending range ends the scan: its lower bound is already in the slot but is not
      // counted, and the cursor stays just after the '-'.
      if (to < from) {
        break;
      }
      // Unsigned, since the distance between two int32_t values may not fit in one. For "1,3-5,9"
      // the span is 2: 3 and 4 go to values[2] and values[3], then 5 and 9 are read singly, for a
      // count of 5.
      const uint32_t span = static_cast<uint32_t>(to) - static_cast<uint32_t>(from);
      if (capacity != 0) {
        for (uint32_t j = i; j < capacity && j - i < span; ++j) {
          values[j] = static_cast<int32_t>(static_cast<uint32_t>(from) + (j - i));
        }
      }
      i += span;
      continue;
    }
    ++i;
    if (result == LIST_LAST) {
      break;
    }
  }
  uint32_t count = i - 1;
  // A range can push i past the array: "1-9" with capacity 4 stores 1, 2, 3 and leaves i at 9, so
  // the count of 8 is cut to 3.
  if (capacity != 0 && count > capacity - 1) {
    count = capacity - 1;
  }
  values[0] = static_cast<int32_t>(count);
  return cursor;
}

uint64_t parse_size_with_suffix(const char* text, const char** end) {
  const char* p;
  uint64_t value = parse_unsigned(text, &p, 0);
  uint32_t shift = 0;
  // Setting bit 0x20 accepts either case; a terminating NUL becomes a space and matches no suffix.
  switch (*p | 0x20) {
    case 'k':
      shift = 10;
      break;
    case 'm':
      shift = 20;
      break;
    case 'g':
      shift = 30;
      break;
    case 't':
      shift = 40;
      break;
    case 'p':
      shift = 50;
      break;
    case 'e':
      shift = 60;
      break;
    default:
      break;
  }
  if (shift != 0) {
    // "16M" gives 16 << 20 = 16777216. Bits shifted beyond 64 are lost, so "16E" gives 0.
    value <<= shift;
    ++p;
  }
  if (end != nullptr) {
    *end = p;
  }
  return value;
}

}  // namespace uefi_stub
