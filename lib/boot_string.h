// String and memory routines of the freestanding runtime.
//
// Standard C semantics, but every memory access is one byte wide: these run
// before the MMU is on, where unaligned or wide accesses to device memory may
// fault. In the image they carry their standard names (the compiler also calls
// memcpy, memset and memmove for structure copies). Host builds compile the
// same source under boot_-prefixed names, so that tests can compare the two
// with the host C library linked into the same program.
#ifndef LIB_BOOT_STRING_H
#define LIB_BOOT_STRING_H

#include <stddef.h>

#if defined(BOOT_HOST)
#define BOOT_STRING_NAME(name) boot_##name
#else
#define BOOT_STRING_NAME(name) name
#endif

#ifdef __cplusplus
extern "C" {
#endif

size_t BOOT_STRING_NAME(strlen)(const char* s);
size_t BOOT_STRING_NAME(strnlen)(const char* s, size_t max_length);
void* BOOT_STRING_NAME(memset)(void* dest, int value, size_t n);
void* BOOT_STRING_NAME(memcpy)(void* dest, const void* src, size_t n);
void* BOOT_STRING_NAME(memmove)(void* dest, const void* src, size_t n);
int BOOT_STRING_NAME(memcmp)(const void* a, const void* b, size_t n);
void* BOOT_STRING_NAME(memchr)(const void* s, int value, size_t n);
int BOOT_STRING_NAME(strcmp)(const char* a, const char* b);
char* BOOT_STRING_NAME(strchr)(const char* s, int value);
char* BOOT_STRING_NAME(strrchr)(const char* s, int value);

#ifdef __cplusplus
}
#endif

#endif
