// Bounded formatting of report lines (no division: decimal digits come from
// subtracting powers of ten, so no run-time library is needed).
#include "tests/kernel/report_line.h"

namespace {

constexpr char HEX_DIGITS[] = "0123456789abcdef";
constexpr char TRUNCATION_MARK[] = " ...";
// sizeof counts the terminating NUL, so the mark is 4 characters long.
constexpr size_t TRUNCATION_MARK_LEN = sizeof(TRUNCATION_MARK) - 1;

// Room for text: the newline and the NUL are always kept free.
constexpr size_t TEXT_ROOM = REPORT_LINE_MAX - 2;

// The backslash is not plain, so one in the output always begins an escape and cannot be mistaken
// for data.
bool is_plain(unsigned char c) { return c >= 0x20 && c < 0x7f && c != '\\'; }

// A newline byte comes out as the four characters \x0a, which keeps foreign text from splitting a
// report line.
void escaped_byte(report_line& line, unsigned char c) {
  if (is_plain(c)) {
    line_char(line, static_cast<char>(c));
    return;
  }
  line_char(line, '\\');
  line_char(line, 'x');
  line_char(line, HEX_DIGITS[c >> 4]);
  line_char(line, HEX_DIGITS[c & 0xf]);
}

// In a key, '=' and ' ' would end it early: escape them too.
void key_byte(report_line& line, unsigned char c) {
  if (c == '=' || c == ' ') {
    line_char(line, '\\');
    line_char(line, 'x');
    line_char(line, HEX_DIGITS[c >> 4]);
    line_char(line, HEX_DIGITS[c & 0xf]);
    return;
  }
  escaped_byte(line, c);
}

// Writes the highest digit first and keeps leading zeros: two digits use shifts 4 and 0, so 5
// gives 05. digits must be from 1 to 8.
void hex_digits(report_line& line, uint32_t value, int digits) {
  for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) line_char(line, HEX_DIGITS[(value >> shift) & 0xf]);
}

}  // namespace

// Has to run before anything is appended, since it sets the length that the other calls build on.
// Old text needs no clearing because line_end writes the NUL.
void line_start(report_line& line) {
  line.len = 0;
  line.truncated = false;
  line_str(line, "TK ");
}

void line_begin(report_line& line, const char* key) {
  line_start(line);
  line_str(line, key);
  line_char(line, '=');
}

void line_begin_named(report_line& line, const char* prefix, const char* name, size_t name_len,
                      const char* suffix) {
  line_start(line);
  line_str(line, prefix);
  // The name may lack a NUL, as name_len bounds it. Only the name is escaped; prefix and suffix go
  // in as they are.
  for (size_t i = 0; i < name_len && name[i] != '\0'; ++i) key_byte(line, static_cast<unsigned char>(name[i]));
  line_str(line, suffix);
  line_char(line, '=');
}

// Every append ends up here, so this one check bounds the whole line. Characters that do not fit
// are dropped and only remembered in truncated.
void line_char(report_line& line, char c) {
  if (line.len >= TEXT_ROOM) {
    line.truncated = true;
    return;
  }
  line.text[line.len++] = c;
}

void line_str(report_line& line, const char* s) {
  while (*s != '\0') line_char(line, *s++);
}

void line_text(report_line& line, const char* s, size_t len) {
  for (size_t i = 0; i < len && s[i] != '\0'; ++i) escaped_byte(line, static_cast<unsigned char>(s[i]));
}

void line_hex32(report_line& line, uint32_t value) {
  line_str(line, "0x");
  hex_digits(line, value, 8);
}

void line_hex64(report_line& line, uint32_t high, uint32_t low) {
  line_str(line, "0x");
  hex_digits(line, high, 8);
  hex_digits(line, low, 8);
}

void line_hex8(report_line& line, uint8_t value) {
  line_str(line, "0x");
  hex_digits(line, value, 2);
}

// For 205 the powers above 100 give leading zeros and are skipped, 100 is subtracted twice for 2,
// the 0 is kept because a digit was already written, and 5 follows. The test for power 1 makes a
// value of 0 print as 0.
void line_dec(report_line& line, uint32_t value) {
  static constexpr uint32_t POWERS[] = {1000000000u, 100000000u, 10000000u, 1000000u, 100000u,
                                        10000u,      1000u,      100u,      10u,      1u};
  bool started = false;
  for (uint32_t power : POWERS) {
    char digit = '0';
    while (value >= power) {
      value -= power;
      ++digit;
    }
    if (digit != '0' || started || power == 1) {
      line_char(line, digit);
      started = true;
    }
  }
}

void line_end(report_line& line) {
  if (line.truncated) {
    // A truncated line is full, so the mark replaces its last four characters and the length ends
    // up where it was.
    size_t keep = line.len > TRUNCATION_MARK_LEN ? line.len - TRUNCATION_MARK_LEN : 0;
    line.len = keep;
    for (size_t i = 0; i < TRUNCATION_MARK_LEN; ++i) line.text[line.len++] = TRUNCATION_MARK[i];
  }
  // At full length the newline takes the second last byte of the buffer and the NUL the last one.
  line.text[line.len++] = '\n';
  line.text[line.len] = '\0';
  emit_line(line.text);
}

void report_hex32(const char* key, uint32_t value) {
  report_line line;
  line_begin(line, key);
  line_hex32(line, value);
  line_end(line);
}

void report_dec(const char* key, uint32_t value) {
  report_line line;
  line_begin(line, key);
  line_dec(line, value);
  line_end(line);
}

// The value is not escaped, so it must hold no newline; text from boot data goes through line_text
// instead.
void report_str(const char* key, const char* value) {
  report_line line;
  line_begin(line, key);
  line_str(line, value);
  line_end(line);
}
