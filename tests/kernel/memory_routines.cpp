// memset and memcpy for the code the compiler generates itself (clearing or
// copying a record); the kernel links no C library. Byte loops: the kernel
// never runs them on large blocks.
#include <stddef.h>

extern "C" void* memset(void* dest, int value, size_t len) {
  unsigned char* d = static_cast<unsigned char*>(dest);
  for (size_t i = 0; i < len; ++i) d[i] = static_cast<unsigned char>(value);
  return dest;
}

extern "C" void* memcpy(void* dest, const void* src, size_t len) {
  unsigned char* d = static_cast<unsigned char*>(dest);
  const unsigned char* s = static_cast<const unsigned char*>(src);
  for (size_t i = 0; i < len; ++i) d[i] = s[i];
  return dest;
}
