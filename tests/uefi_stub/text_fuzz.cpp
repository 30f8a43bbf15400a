// libFuzzer target for the stub's formatter and text parsers. The input is
// a format (or a text to parse) plus a buffer size; the checks:
//  - vsnprintf writes nothing past the size (the buffer is an allocation of
//    exactly that size, so the address sanitizer sees any overrun), always
//    terminates within it, reports the same length whatever the size, and
//    stores a prefix of the complete output;
//  - every parser's end position lies inside the text, and parse_int_list
//    stays inside its array and counts no more than it stored.
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <string>
#include <vector>

#include "uefi_stub/format.h"
#include "uefi_stub/text.h"

namespace {

// Every argument is the address of this text: a byte string "AB", a
// UTF-16 string of one unit, a pointer, or an integer of whatever value the
// address has.
alignas(8) const char argument_text[16] = "AB";

uint32_t format_with(char* buf, uint32_t size, const char* format) {
  const void* a = argument_text;
  return uefi_stub::snprintf(buf, size, format, a, a, a, a, a, a, a, a, a, a, a, a, a, a, a, a);
}

void check_format(const std::string& format, uint32_t size) {
  // More directives than arguments would read past the argument list.
  size_t directives = 0;
  for (char c : format) {
    directives += c == '%' || c == '*';
  }
  if (directives > 16) {
    return;
  }
  const uint32_t length = format_with(nullptr, 0, format.c_str());
  char* buf = size == 0 ? nullptr : new char[size];
  const uint32_t again = format_with(buf, size, format.c_str());
  if (again != length) {
    __builtin_trap();
  }
  if (size != 0) {
    const size_t stored = strnlen(buf, size);
    if (stored == size) {
      __builtin_trap();  // not terminated
    }
    // Huge widths (from '*' or long digit runs) may wrap the 32-bit count;
    // compare the text only when every field is small.
    size_t digit_run = 0;
    bool small_fields = true;
    for (char c : format) {
      digit_run = (c >= '0' && c <= '9') ? digit_run + 1 : 0;
      small_fields = small_fields && c != '*' && digit_run <= 6;
    }
    if (small_fields && length < (1u << 26)) {
      std::vector<char> full(length + 1);
      format_with(full.data(), length + 1, format.c_str());
      if (memcmp(buf, full.data(), stored) != 0 || stored > length) {
        __builtin_trap();
      }
      // The text ends early only at a 0 byte of its own (a %c of 0) or where
      // a character did not fit: at most 3 bytes short of the room.
      const size_t room = length < size - 1 ? length : size - 1;
      if (full[stored] != 0 && stored + 3 < room) {
        __builtin_trap();
      }
    }
  }
  delete[] buf;
}

void check_parsers(const std::string& text, uint32_t selector) {
  const char* begin = text.c_str();
  const char* end_of_text = begin + text.size();
  const char* end = nullptr;
  for (uint32_t base = 0; base <= 16; ++base) {
    if (base == 1) {
      continue;
    }
    uefi_stub::parse_unsigned(begin, &end, base);
    if (end < begin || end > end_of_text) {
      __builtin_trap();
    }
  }
  uefi_stub::parse_signed(begin, &end, 0);
  if (end < begin || end > end_of_text) {
    __builtin_trap();
  }
  uefi_stub::parse_size_with_suffix(begin, &end);
  if (end < begin || end > end_of_text) {
    __builtin_trap();
  }
  const uint32_t capacity = selector % 17;
  int32_t* values = new int32_t[capacity == 0 ? 1 : capacity];
  const char* stop = uefi_stub::parse_int_list(begin, capacity, values);
  if (stop < begin || stop > end_of_text) {
    __builtin_trap();
  }
  if (capacity != 0 && (values[0] < 0 || static_cast<uint32_t>(values[0]) > capacity - 1)) {
    __builtin_trap();
  }
  delete[] values;

  const size_t half = text.size() / 2;
  const std::string needle = text.substr(half);
  const std::string haystack = text.substr(0, half);
  const char* found = uefi_stub::strstr(haystack.c_str(), needle.c_str());
  const char* expected = ::strstr(haystack.c_str(), needle.c_str());
  if ((found == nullptr) != (expected == nullptr) || (found != nullptr && found != expected)) {
    __builtin_trap();
  }
  const int order = uefi_stub::strncmp(haystack.c_str(), needle.c_str(), selector % 64);
  const int host = ::strncmp(haystack.c_str(), needle.c_str(), selector % 64);
  if (order != (host > 0) - (host < 0)) {
    __builtin_trap();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) {
    return 0;
  }
  const uint32_t selector = data[0] | (static_cast<uint32_t>(data[1]) << 8);
  std::string text(reinterpret_cast<const char*>(data + 2), size - 2);
  text = text.substr(0, strnlen(text.c_str(), text.size()));
  check_format(text, selector % 300);
  check_parsers(text, selector);
  return 0;
}
