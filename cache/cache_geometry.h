/*
 * Assembly helper: the smallest data-cache line of the running core from its
 * cache type register, in either of the register's two layouts.
 */
#ifndef CACHE_CACHE_GEOMETRY_H
#define CACHE_CACHE_GEOMETRY_H

#include "cache/cp15.h"

/*
 * dcache_min_line rd, ctr, tmp: rd = smallest data-cache line in bytes for the
 * CTR value in ctr. ARMv7 layout (bits 31:29 = 0b100): 4 << DminLine. Older
 * layout, which ARM11 cores with the CPUID scheme still use: 8 << bits 13:12
 * (there bits 19:16 belong to the data-cache size field and give no line
 * length). rd, ctr and tmp must differ; ctr is kept. Changes the flags.
 */
.macro dcache_min_line rd, ctr, tmp
	mov	\tmp, \ctr, lsr #CTR_FORMAT_SHIFT
	teq	\tmp, #CTR_FORMAT_ARMV7
	moveq	\tmp, \ctr, lsr #CTR_DMINLINE_SHIFT
	andeq	\tmp, \tmp, #CTR_DMINLINE_MASK
	moveq	\rd, #4
	movne	\tmp, \ctr, lsr #CTR_DSIZE_LEN_SHIFT
	andne	\tmp, \tmp, #CTR_DSIZE_LEN_MASK
	movne	\rd, #8
	mov	\rd, \rd, lsl \tmp
.endm

#endif
