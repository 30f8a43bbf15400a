// The freestanding string and memory routines that the stub calls. In the
// image they come from the project's runtime library (byte-wise, standard C
// semantics); in host tests the C library provides the same functions.
#pragma once

#include <stddef.h>

#if defined(BOOT_TARGET)
extern "C" {
size_t strlen(const char* s);
size_t strnlen(const char* s, size_t max_length);
void* memset(void* dest, int value, size_t n);
void* memcpy(void* dest, const void* src, size_t n);
int memcmp(const void* a, const void* b, size_t n);
int strcmp(const char* a, const char* b);
}
#else
#include <string.h>
#endif
