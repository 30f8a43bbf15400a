// Porting layer of the device-tree library: fixed-width types, the string
// routines it uses, and the big-endian helpers.
//
// The image links no C library: the string routines come from the boot
// program's own runtime (byte-wise, standard C semantics). Host builds use the
// C library's.
#ifndef LIB_FDT_LIBFDT_ENV_H
#define LIB_FDT_LIBFDT_ENV_H

#include <stddef.h>
#include <stdint.h>

#if defined(BOOT_HOST)
#include <string.h>
#include "lib/fdt/host_names.h"
#else
#include "lib/boot_string.h"
#endif

// Values as they lie in the blob: big-endian, whatever the processor's order.
typedef uint16_t fdt16_t;
typedef uint32_t fdt32_t;
typedef uint64_t fdt64_t;

// Loads and stores of big-endian values, one byte at a time: a tree may sit at
// any address, and before the MMU is on a wide unaligned access can fault.
inline uint16_t fdt16_ld(const void* p)
{
    const uint8_t* b = static_cast<const uint8_t*>(p);
    return static_cast<uint16_t>((b[0] << 8) | b[1]);
}

inline uint32_t fdt32_ld(const void* p)
{
    const uint8_t* b = static_cast<const uint8_t*>(p);
    return (static_cast<uint32_t>(b[0]) << 24) | (static_cast<uint32_t>(b[1]) << 16) |
           (static_cast<uint32_t>(b[2]) << 8) | static_cast<uint32_t>(b[3]);
}

inline uint64_t fdt64_ld(const void* p)
{
    const uint8_t* b = static_cast<const uint8_t*>(p);
    return (static_cast<uint64_t>(fdt32_ld(b)) << 32) | fdt32_ld(b + 4);
}

inline void fdt32_st(void* p, uint32_t value)
{
    uint8_t* b = static_cast<uint8_t*>(p);
    b[0] = static_cast<uint8_t>(value >> 24);
    b[1] = static_cast<uint8_t>(value >> 16);
    b[2] = static_cast<uint8_t>(value >> 8);
    b[3] = static_cast<uint8_t>(value);
}

inline void fdt64_st(void* p, uint64_t value)
{
    uint8_t* b = static_cast<uint8_t*>(p);
    fdt32_st(b, static_cast<uint32_t>(value >> 32));
    fdt32_st(b + 4, static_cast<uint32_t>(value));
}

// Conversions of a value already loaded whole (for instance copied out of the
// blob with memcpy): they reorder its bytes from big-endian to the
// processor's order and back. Built on the byte-wise helpers, so they hold for
// either byte order of the processor.
inline uint16_t fdt16_to_cpu(fdt16_t x)
{
    return fdt16_ld(&x);
}

inline uint32_t fdt32_to_cpu(fdt32_t x)
{
    return fdt32_ld(&x);
}

inline uint64_t fdt64_to_cpu(fdt64_t x)
{
    return fdt64_ld(&x);
}

inline fdt32_t cpu_to_fdt32(uint32_t x)
{
    fdt32_t r;
    fdt32_st(&r, x);
    return r;
}

inline fdt64_t cpu_to_fdt64(uint64_t x)
{
    fdt64_t r;
    fdt64_st(&r, x);
    return r;
}

inline fdt16_t cpu_to_fdt16(uint16_t x)
{
    fdt16_t r;
    uint8_t* b = reinterpret_cast<uint8_t*>(&r);
    b[0] = static_cast<uint8_t>(x >> 8);
    b[1] = static_cast<uint8_t>(x);
    return r;
}

#endif
