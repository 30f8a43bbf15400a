// One line of the test kernel's report: "TK key=value\n", built in a fixed
// buffer and handed to emit_line when complete. Every append is bounded; a
// line that does not fit ends in " ..." instead of overrunning.
#ifndef TESTS_KERNEL_REPORT_LINE_H
#define TESTS_KERNEL_REPORT_LINE_H

#include <stddef.h>
#include <stdint.h>

// Longest line, newline and NUL included (a 1 KiB command line fits).
constexpr size_t REPORT_LINE_MAX = 2048;

struct report_line {
  char text[REPORT_LINE_MAX];
  size_t len;
  bool truncated;
};

// Writes one finished line (NUL-terminated, ending in '\n'). Supplied by the
// program that links the report code: semihosting in the kernel, a capture in
// the host tests.
extern "C" void emit_line(const char* text);

// Starts a line with "TK "; the caller writes the key and '='.
void line_start(report_line& line);
// Starts "TK <key>=".
void line_begin(report_line& line, const char* key);
// Starts "TK <prefix><name><suffix>=", name taken from untrusted memory
// (at most name_len bytes, stopping at NUL) and escaped like line_text.
void line_begin_named(report_line& line, const char* prefix, const char* name, size_t name_len,
                      const char* suffix);
void line_char(report_line& line, char c);
// A trusted NUL-terminated string, copied as it is.
void line_str(report_line& line, const char* s);
// Bytes from untrusted memory (at most len, stopping at NUL): printable ASCII
// other than '\\' as it is, everything else as \xNN, so a line stays one line.
void line_text(report_line& line, const char* s, size_t len);
// "0x%08x"
void line_hex32(report_line& line, uint32_t value);
// "0x%016llx" from its two halves
void line_hex64(report_line& line, uint32_t high, uint32_t low);
// "0x%02x"
void line_hex8(report_line& line, uint8_t value);
// Decimal, no leading zeros.
void line_dec(report_line& line, uint32_t value);
// Ends the line with '\n' and emits it.
void line_end(report_line& line);

// Whole lines in one call.
void report_hex32(const char* key, uint32_t value);
void report_dec(const char* key, uint32_t value);
void report_str(const char* key, const char* value);

#endif
