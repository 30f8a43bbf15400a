/*
 * Assembly helpers of the data-cache maintenance: the smallest data-cache
 * line from the cache type register (in either of its two layouts), the walk
 * over the lines of a range, the region of the write-back by displacement
 * and the walk over the entries of a protection-unit core's data cache.
 */
#ifndef CACHE_CACHE_GEOMETRY_H
#define CACHE_CACHE_GEOMETRY_H

#include "cache/cache_ops.h"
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
	moveq	\rd, #CTR_DMINLINE_UNIT
	movne	\tmp, \ctr, lsr #CTR_DSIZE_LEN_SHIFT
	andne	\tmp, \tmp, #CTR_DSIZE_LEN_MASK
	movne	\rd, #CTR_DSIZE_LEN_UNIT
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

/*
 * displacement_geometry length, stride, ctr, midr, tmp: the region that the
 * write-back by displacement reads. Without a cache type register (ctr equal
 * to midr): 64 KiB with a 32-byte stride. Otherwise, from the older CTR
 * layout: length = twice the data-cache size (0x400 << size field, times 1.5
 * with the M bit), stride = the data-cache line (8 << len). All registers
 * must differ; ctr and midr are kept. Changes the flags.
 */
.macro displacement_geometry length, stride, ctr, midr, tmp
	mov	\length, #DISPLACEMENT_DEFAULT_LENGTH
	mov	\stride, #DISPLACEMENT_DEFAULT_STRIDE
	teq	\ctr, \midr
	beq	.Ldisplacement_geometry_done\@
	mov	\tmp, \ctr, lsr #CTR_DSIZE_SIZE_SHIFT
	and	\tmp, \tmp, #CTR_DSIZE_SIZE_MASK
	mov	\length, #DISPLACEMENT_LENGTH_UNIT
	mov	\length, \length, lsl \tmp		@ twice the data-cache size
	tst	\ctr, #CTR_DSIZE_M_BIT
	addne	\length, \length, \length, lsr #1
	mov	\tmp, \ctr, lsr #CTR_DSIZE_LEN_SHIFT
	and	\tmp, \tmp, #CTR_DSIZE_LEN_MASK
	mov	\stride, #CTR_DSIZE_LEN_UNIT
	mov	\stride, \stride, lsl \tmp		@ line length
.Ldisplacement_geometry_done\@:
.endm

/*
 * dcache_index_walk operand, segment, op: run op with operand = (index << 26)
 * OR (segment << 5) for every segment from 7 down to 0 and within it every
 * index from 63 down to 0 (512 times). op may change the flags but not
 * operand or segment.
 */
.macro dcache_index_walk operand, segment, op:vararg
	mov	\segment, #(DCACHE_SEGMENT_COUNT - 1) << DCACHE_SEGMENT_SHIFT
.Ldcache_index_walk_segment\@:
	orr	\operand, \segment, #(DCACHE_INDEX_COUNT - 1) << DCACHE_INDEX_SHIFT
.Ldcache_index_walk_index\@:
	\op
	subs	\operand, \operand, #1 << DCACHE_INDEX_SHIFT
	bcs	.Ldcache_index_walk_index\@		@ until index 0 is done
	subs	\segment, \segment, #1 << DCACHE_SEGMENT_SHIFT
	bcs	.Ldcache_index_walk_segment\@		@ until segment 0 is done
.endm

#endif
