// Byte-wise string and memory routines (see boot_string.h).
//
// Each loop touches memory through unsigned char pointers only, one byte per
// access, whatever the alignment of its arguments. The target flags keep the
// compiler from turning these loops back into calls of themselves.
#include "lib/boot_string.h"

#include <stdint.h>

extern "C" {

size_t BOOT_STRING_NAME(strlen)(const char* s) {
  const char* p = s;
  while (*p != '\0') {
    ++p;
  }
  return static_cast<size_t>(p - s);
}

size_t BOOT_STRING_NAME(strnlen)(const char* s, size_t max_length) {
  size_t n = 0;
  while (n < max_length && s[n] != '\0') {
    ++n;
  }
  return n;
}

void* BOOT_STRING_NAME(memset)(void* dest, int value, size_t n) {
  unsigned char* d = static_cast<unsigned char*>(dest);
  const unsigned char byte = static_cast<unsigned char>(value);
  while (n-- != 0) {
    *d++ = byte;
  }
  return dest;
}

void* BOOT_STRING_NAME(memcpy)(void* dest, const void* src, size_t n) {
  unsigned char* d = static_cast<unsigned char*>(dest);
  const unsigned char* s = static_cast<const unsigned char*>(src);
  while (n-- != 0) {
    *d++ = *s++;
  }
  return dest;
}

void* BOOT_STRING_NAME(memmove)(void* dest, const void* src, size_t n) {
  unsigned char* d = static_cast<unsigned char*>(dest);
  const unsigned char* s = static_cast<const unsigned char*>(src);
  // Compared as integers: the two ranges need not belong to one object.
  if (reinterpret_cast<uintptr_t>(d) <= reinterpret_cast<uintptr_t>(s)) {
    // Destination below the source: a forward copy reads every byte before
    // it is overwritten.
    while (n-- != 0) {
      *d++ = *s++;
    }
  } else {
    // Destination above the source: copy from the end backwards.
    d += n;
    s += n;
    while (n-- != 0) {
      *--d = *--s;
    }
  }
  return dest;
}

int BOOT_STRING_NAME(memcmp)(const void* a, const void* b, size_t n) {
  const unsigned char* p = static_cast<const unsigned char*>(a);
  const unsigned char* q = static_cast<const unsigned char*>(b);
  for (; n != 0; --n, ++p, ++q) {
    if (*p != *q) {
      return *p < *q ? -1 : 1;
    }
  }
  return 0;
}

void* BOOT_STRING_NAME(memchr)(const void* s, int value, size_t n) {
  const unsigned char* p = static_cast<const unsigned char*>(s);
  const unsigned char byte = static_cast<unsigned char>(value);
  for (; n != 0; --n, ++p) {
    if (*p == byte) {
      return const_cast<unsigned char*>(p);
    }
  }
  return nullptr;
}

int BOOT_STRING_NAME(strcmp)(const char* a, const char* b) {
  // Bytes compare as unsigned char, so 0x80 and above sort after ASCII.
  const unsigned char* p = reinterpret_cast<const unsigned char*>(a);
  const unsigned char* q = reinterpret_cast<const unsigned char*>(b);
  while (*p != 0 && *p == *q) {
    ++p;
    ++q;
  }
  if (*p == *q) {
    return 0;
  }
  return *p < *q ? -1 : 1;
}

char* BOOT_STRING_NAME(strchr)(const char* s, int value) {
  // The terminating NUL is part of the string: searching for 0 finds it.
  const char c = static_cast<char>(value);
  for (;; ++s) {
    if (*s == c) {
      return const_cast<char*>(s);
    }
    if (*s == '\0') {
      return nullptr;
    }
  }
}

char* BOOT_STRING_NAME(strrchr)(const char* s, int value) {
  const char c = static_cast<char>(value);
  const char* last = nullptr;
  for (;; ++s) {
    if (*s == c) {
      last = s;
    }
    if (*s == '\0') {
      return const_cast<char*>(last);
    }
  }
}

}  // extern "C"
