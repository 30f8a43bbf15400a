/*
 * Cache and MMU control: the processor table's layout, the flag carried in
 * bit 0 of the kernel address, and the three entry points. Usable from
 * assembly and from C++.
 *
 * Register contract of the entry points (no stack is used):
 *   enable_caches_and_mmu    r4 = kernel address K, bit 0 clear.
 *                            Changes r0-r3, r6, r9-r12 and the flags.
 *   disable_caches_and_mmu   Changes r0-r3, r9, r12 and the flags.
 *   clean_and_flush_caches   r0 = start, r1 = end (exclusive), r4 = K with
 *                            CACHE_ENABLE_PENDING. Changes r0-r3, r9-r12
 *                            and the flags.
 * All three keep r4, r5, r7, r8 and sp. The translation table lies at
 * (K - TRANSLATION_TABLE_SIZE) rounded down to TRANSLATION_TABLE_SIZE.
 */
#ifndef CACHE_CACHE_OPS_H
#define CACHE_CACHE_OPS_H

/* Bit 0 of r4: the caches and MMU are still to be switched on; the flush
 * routines then leave out their data-cache work. */
#define CACHE_ENABLE_PENDING 1

/* cpu_cache_table: rows of five words, MIDR value, MIDR mask and three slots,
 * each slot one instruction executed where it stands. */
#define CPU_CACHE_ROW_SIZE 20
#define CPU_CACHE_ROW_VALUE 0
#define CPU_CACHE_ROW_MASK 4
#define CPU_CACHE_ON_SLOT 8
#define CPU_CACHE_OFF_SLOT 12
#define CPU_CACHE_FLUSH_SLOT 16
#define CPU_CACHE_ROW_COUNT 19

/* The cacheable window of the identity map: 256 MiB from the translation
 * table's address rounded down to 256 KiB. */
#define IDENTITY_WINDOW_ALIGN_SHIFT 18
#define IDENTITY_WINDOW_SIZE 0x10000000

/* Length and stride of the displacement read of the ARMv4-style flush when the
 * cache type register is absent. */
#define DISPLACEMENT_DEFAULT_LENGTH 0x10000
#define DISPLACEMENT_DEFAULT_STRIDE 32
/* With a cache type register the length is this << the data-cache size
 * field (twice the cache), and the region starts at the routine rounded down
 * to DISPLACEMENT_START_ALIGN. */
#define DISPLACEMENT_LENGTH_UNIT 0x400
#define DISPLACEMENT_START_ALIGN 64

#if !defined(__ASSEMBLER__)
#include <stdint.h>

/* Only the row's words; the slots are code and are reached by the lookup. */
struct CpuCacheRow {
  uint32_t midr_value;
  uint32_t midr_mask;
  uint32_t on_slot;
  uint32_t off_slot;
  uint32_t flush_slot;
};
static_assert(sizeof(CpuCacheRow) == CPU_CACHE_ROW_SIZE, "row size");
static_assert(__builtin_offsetof(CpuCacheRow, midr_value) == CPU_CACHE_ROW_VALUE, "value word");
static_assert(__builtin_offsetof(CpuCacheRow, midr_mask) == CPU_CACHE_ROW_MASK, "mask word");
static_assert(__builtin_offsetof(CpuCacheRow, on_slot) == CPU_CACHE_ON_SLOT, "on slot");
static_assert(__builtin_offsetof(CpuCacheRow, off_slot) == CPU_CACHE_OFF_SLOT, "off slot");
static_assert(__builtin_offsetof(CpuCacheRow, flush_slot) == CPU_CACHE_FLUSH_SLOT, "flush slot");

#if defined(BOOT_TARGET)
extern "C" {
extern const CpuCacheRow cpu_cache_table[CPU_CACHE_ROW_COUNT];
/* Assembly entry points with the register contract above; not callable
 * from C++ directly. */
void enable_caches_and_mmu();
void disable_caches_and_mmu();
void clean_and_flush_caches();
}
#endif
#endif

#endif
