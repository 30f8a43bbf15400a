/*
 * Assembly helpers of the data-cache maintenance by address: the smallest
 * data-cache line from the cache type register (in either of its two
 * layouts) and the walk over the lines of a range.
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

/*
 * dcache_line_walk addr, last, line, mask, op: with a range's start in addr
 * and its end (exclusive) in last, run op once for every line of the range,
 * lines of `line` bytes, ascending, with the line's address in addr. The walk
 * stops after the line holding end - 1, also when that is the final line of
 * the address space (end = 0 stands for 2^32); when that line lies below the
 * first one, op never runs. addr and last become line addresses; mask gets
 * line - 1. op may change the flags but not addr, last or line.
 */
.macro dcache_line_walk addr, last, line, mask, op:vararg
	sub	\mask, \line, #1
	bic	\addr, \addr, \mask			@ first line
	sub	\last, \last, #1
	bic	\last, \last, \mask			@ last line
	cmp	\addr, \last
	bhi	.Ldcache_line_walk_done\@
.Ldcache_line_walk_loop\@:
	\op
	cmp	\addr, \last
	add	\addr, \addr, \line
	bne	.Ldcache_line_walk_loop\@
.Ldcache_line_walk_done\@:
.endm

#endif
