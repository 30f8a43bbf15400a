// The stub's text library: byte classes, search, comparison and parsers.
#include <ctype.h>
#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <vector>

#include "uefi_stub/text.h"

namespace {

using namespace uefi_stub;

// The bits that code tests: digit candidates are exactly 0-9, A-F, a-f;
// white space is TAB..CR, space and NBSP; 0x80-0x9F carry nothing.
TEST(Text, CharClassTableBitsInUse) {
  // The counter is wider than a byte, since a uint8_t would wrap before reaching 256 and the loop
  // would not end.
  for (unsigned c = 0; c < 256; ++c) {
    const bool candidate = char_has_class(static_cast<uint8_t>(c), CHAR_DIGIT | CHAR_HEX_LETTER);
    // The host's ctype functions are consulted for ASCII only, because their answers above 0x7F
    // depend on the locale.
    EXPECT_EQ(candidate, c < 0x80 && isxdigit(static_cast<int>(c)) != 0) << c;
    const bool space = char_has_class(static_cast<uint8_t>(c), CHAR_SPACE);
    EXPECT_EQ(space, (c < 0x80 && isspace(static_cast<int>(c)) != 0) || c == 0xA0) << c;
    if (c < 0x80) {
      EXPECT_EQ(char_has_class(static_cast<uint8_t>(c), CHAR_UPPER), isupper(static_cast<int>(c)) != 0) << c;
      EXPECT_EQ(char_has_class(static_cast<uint8_t>(c), CHAR_LOWER), islower(static_cast<int>(c)) != 0) << c;
      EXPECT_EQ(char_has_class(static_cast<uint8_t>(c), CHAR_PUNCTUATION), ispunct(static_cast<int>(c)) != 0) << c;
      EXPECT_EQ(char_has_class(static_cast<uint8_t>(c), CHAR_CONTROL), iscntrl(static_cast<int>(c)) != 0) << c;
    }
    if (c >= 0x80 && c <= 0x9F) {
      EXPECT_EQ(char_class_table[c], 0) << c;
    }
  }
  // Latin-1 letters and the two signs among them.
  EXPECT_EQ(char_class_table[0xC0], CHAR_UPPER);
  // 0xD7 and 0xF7 are the multiplication and division signs, which sit among the Latin-1 letters
  // and must not count as such.
  EXPECT_EQ(char_class_table[0xD7], CHAR_PUNCTUATION);
  EXPECT_EQ(char_class_table[0xDF], CHAR_LOWER);
  EXPECT_EQ(char_class_table[0xF7], CHAR_PUNCTUATION);
  EXPECT_EQ(char_class_table[0xFF], CHAR_LOWER);
  // Equality rather than a bit test: the plain space carries these two bits and no others.
  EXPECT_EQ(char_class_table[0x20], CHAR_SPACE | CHAR_HARD_SPACE);
}

// In "aaab" the search for "aab" fails at offset 0 on the third byte and must resume at offset 1,
// not after the bytes already matched.
TEST(Text, Strstr) {
  struct row {
    const char* haystack;
    const char* needle;
    int position;  // -1: none
  };
  const row rows[] = {
      {"console=ttyS0 dtb=a.dtb", "dtb=", 14},
      {"dtb=", "dtb=", 0},
      {"dtb", "dtb=", -1},
      {"abc", "", 0},
      {"", "", 0},
      {"", "a", -1},
      {"aaab", "aab", 1},
      {"abcabc", "cab", 2},
      {"abc", "abcd", -1},
  };
  for (const row& r : rows) {
    // The qualification is needed, because string.h declares a strstr as well. The same holds for
    // strncmp below.
    const char* found = uefi_stub::strstr(r.haystack, r.needle);
    if (r.position < 0) {
      EXPECT_EQ(found, nullptr) << r.haystack << " / " << r.needle;
    } else {
      EXPECT_EQ(found, r.haystack + r.position) << r.haystack << " / " << r.needle;
    }
  }
}

// The result is exactly -1, 0 or 1, where the C library promises only a sign. Bytes compare as
// unsigned, so 0x80 (128) ranks above 'a' (97).
TEST(Text, Strncmp) {
  struct row {
    const char* a;
    const char* b;
    size_t n;
    int result;
  };
  const row rows[] = {
      {"a", "b", 1, -1},
      {"b", "a", 5, 1},
      {"\x80", "a", 1, 1},  // unsigned comparison
      {"ab", "ac", 1, 0},
      {"ab", "ac", 2, -1},
      {"abc", "abc", 10, 0},
      {"ab", "abc", 10, -1},
      {"abc", "ab", 3, 1},
      {"x", "y", 0, 0},
      {"a\0x", "a\0y", 3, 0},  // stops at the shared NUL
      {"zz", "aa", 2, 1},
  };
  for (const row& r : rows) {
    EXPECT_EQ(uefi_stub::strncmp(r.a, r.b, r.n), r.result) << r.a << " / " << r.b << " / " << r.n;
  }
}

// Base 0 picks the base from the prefix: 0x followed by a hex digit means 16, another leading 0
// means 8, anything else 10. "0755" is 7 * 64 + 5 * 8 + 5 = 493. "0xg" has no digit after the x,
// so base 0 reads just the 0 and ends at offset 1, whereas base 16 skips the prefix and ends at 2
// with value 0.
TEST(Text, ParseUnsigned) {
  struct row {
    const char* text;
    uint32_t base;
    uint64_t value;
    int end;  // offset of the first byte not consumed
  };
  const row rows[] = {
      {"0x1F", 0, 31, 4},
      {"0X1f", 0, 31, 4},
      {"0x", 0, 0, 1},
      {"0xg", 0, 0, 1},
      {"0755", 0, 493, 4},
      {"08", 0, 0, 1},
      {"12abc", 0, 12, 2},
      {"0", 0, 0, 1},
      {"", 0, 0, 0},
      {"0x10", 10, 0, 1},
      {"-5", 10, 0, 0},
      {" 5", 10, 0, 0},
      {"+5", 0, 0, 0},
      {"0xg", 16, 0, 2},
      {"0x10", 16, 16, 4},
      {"ff", 16, 255, 2},
      {"FFz", 16, 255, 2},
      {"1010", 2, 10, 4},
      {"1012", 2, 5, 3},
      {"777", 8, 511, 3},
      {"18446744073709551615", 10, UINT64_MAX, 20},
      {"18446744073709551616", 10, 0, 20},  // wraps without an error
      {"0x10000000000000001", 0, 1, 19},
      {"1920x1080", 10, 1920, 4},
      {"0xFFFFFFFFFFFFFFFF", 0, UINT64_MAX, 18},
  };
  for (const row& r : rows) {
    const char* end = nullptr;
    EXPECT_EQ(parse_unsigned(r.text, &end, r.base), r.value) << r.text << " base " << r.base;
    EXPECT_EQ(end, r.text + r.end) << r.text << " base " << r.base;
    // The end pointer is optional, and leaving it out must not change the value.
    EXPECT_EQ(parse_unsigned(r.text, nullptr, r.base), r.value);
  }
}

// One minus sign is consumed, then an unsigned number is read and cut to its low 32 bits:
// 4294967295 becomes -1 and 0x100000005 becomes 5. In "--1" the second minus is no digit, so the
// value is 0 and the end is offset 1.
TEST(Text, ParseSigned) {
  struct row {
    const char* text;
    int32_t value;
    int end;
  };
  const row rows[] = {
      {"-5", -5, 2},        {"42", 42, 2},         {"-0x10", -16, 5},    {"--1", 0, 1},
      {"+1", 0, 0},         {"-", 0, 1},           {"4294967295", -1, 10}, {"-2147483648", INT32_MIN, 11},
      {"0x100000005", 5, 11},
  };
  for (const row& r : rows) {
    const char* end = nullptr;
    EXPECT_EQ(parse_signed(r.text, &end, 0), r.value) << r.text;
    EXPECT_EQ(end, r.text + r.end) << r.text;
  }
}

// A comma is consumed, so the cursor in "7,8" moves to the 8, but a range dash is not: in "7-9"
// the cursor stays on the dash at offset 1.
TEST(Text, NextIntInList) {
  struct row {
    const char* text;
    int result;
    int32_t value;
    int cursor;  // offset after the call
  };
  const row rows[] = {
      {"-", LIST_END, 0, 1},
      {"7,8", LIST_MORE, 7, 2},
      {"7-9", LIST_RANGE_FROM, 7, 1},
      {"7x", LIST_LAST, 7, 1},
      {"7", LIST_LAST, 7, 1},
      {"", LIST_END, 12345, 0},  // value untouched
      {",", LIST_END, 0, 0},
      {"-3,", LIST_MORE, -3, 3},
      {"0x1f-", LIST_RANGE_FROM, 31, 4},
  };
  for (const row& r : rows) {
    const char* cursor = r.text;
    // A marker that shows whether the value was written; for empty text it must survive.
    int32_t value = 12345;
    EXPECT_EQ(next_int_in_list(&cursor, &value), r.result) << r.text;
    EXPECT_EQ(value, r.value) << r.text;
    EXPECT_EQ(cursor, r.text + r.cursor) << r.text;
  }
  const char* null_cursor = nullptr;
  // A null text counts as an empty list, and the value pointer may be null too, as the next call
  // shows with real text.
  EXPECT_EQ(next_int_in_list(&null_cursor, nullptr), LIST_END);
  const char* text = "5";
  EXPECT_EQ(next_int_in_list(&text, nullptr), LIST_LAST);
}

// "1,3-5,9" expands to 1, 3, 4, 5, 9, so element 0 holds 5. Capacity includes the count element:
// with 4, "1-10" stores 1, 2, 3 and stops at offset 2, where the upper bound begins. In "5-3" the
// 5 is written, but the backward range leaves the count at 0.
TEST(Text, ParseIntList) {
  struct row {
    const char* text;
    uint32_t capacity;
    std::vector<int32_t> values;  // element 0 (the count), then the values
    int stop;                     // offset where the scan stopped
  };
  const row rows[] = {
      {"1,3-5,9", 10, {5, 1, 3, 4, 5, 9}, 7},
      {"5-3", 10, {0, 5}, 2},
      {"4-4", 10, {1, 4}, 3},
      {"1,2,3", 3, {2, 1, 2}, 4},
      {"-3--1", 10, {3, -3, -2, -1}, 5},
      {"7,x", 10, {1, 7}, 2},
      {"", 10, {0}, 0},
      {"1,2;3", 10, {2, 1, 2}, 3},
      // A range that runs past the capacity: only what was stored is counted.
      {"1-10", 4, {3, 1, 2, 3}, 2},
      {"1-3,4", 4, {3, 1, 2, 3}, 4},
      {"1", 1, {0}, 0},
  };
  for (const row& r : rows) {
    // The filler makes an element that was not written differ from the values expected in it.
    std::vector<int32_t> values(r.capacity == 0 ? 1 : r.capacity, -99);
    const char* stop = parse_int_list(r.text, r.capacity, values.data());
    EXPECT_EQ(stop, r.text + r.stop) << r.text;
    // Guards the indexing below, which goes up to the number of expected elements.
    ASSERT_GE(values.size(), r.values.size());
    for (size_t i = 0; i < r.values.size(); ++i) {
      EXPECT_EQ(values[i], r.values[i]) << r.text << " element " << i;
    }
  }
  // Capacity 0 only counts, in element 0.
  int32_t count = -1;
  parse_int_list("1,3-5,9", 0, &count);
  EXPECT_EQ(count, 5);
  // The range includes both ends, hence 100000. A single int is all the storage provided, so none
  // of the values may be stored.
  parse_int_list("0-99999", 0, &count);
  EXPECT_EQ(count, 100000);
}

// Each suffix step shifts by ten more bits, in either case of letter: "0x10k" is 16 << 10 = 16384.
// "16E" is 16 << 60, which is 2^64 and leaves 0 in 64 bits. An unknown letter is not consumed, so
// "2X" ends at offset 1, while a lone "k" is consumed with value 0.
TEST(Text, ParseSizeWithSuffix) {
  struct row {
    const char* text;
    uint64_t value;
    int end;
  };
  const row rows[] = {
      {"4k", 4096, 2},
      {"4K", 4096, 2},
      {"1G", 1073741824, 2},
      {"2X", 2, 1},
      {"3m", 3u << 20, 2},
      {"1t", 1ull << 40, 2},
      {"1P", 1ull << 50, 2},
      {"1e", 1ull << 60, 2},
      {"16E", 0, 3},  // shifted out
      {"0x10k", 16384, 5},
      {"512", 512, 3},
      {"k", 0, 1},
  };
  for (const row& r : rows) {
    const char* end = nullptr;
    EXPECT_EQ(parse_size_with_suffix(r.text, &end), r.value) << r.text;
    EXPECT_EQ(end, r.text + r.end) << r.text;
  }
}

}  // namespace
