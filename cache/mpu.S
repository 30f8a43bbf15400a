/*
 * Cache routines of the cores with a protection unit instead of an MMU: one
 * 4 GiB region (region 7), cacheable and bufferable, with full access.
 * mpu3_*: cores with a unified cache and the older cache operations;
 * mpu4_*: cores with separate instruction and data caches.
 */
#include "cache/asm_macros.h"
#include "cache/cache_geometry.h"
#include "cache/cache_ops.h"

	.syntax unified
	.arm

/*
 * mpu4_enable: region 7 over the whole address space for data and
 * instructions, cacheable, bufferable, full access; then protection unit,
 * data cache, write buffer and instruction cache on.
 * Clobbers: r0. Keeps everything else, the flags included; no stack.
 */
func mpu4_enable, .text.boot.24
	mov	r0, #MPU_REGION_4GIB_AT_0
	mcr	CP15_MPU_REGION7_DATA(r0)
	mcr	CP15_MPU_REGION7_INSN(r0)
	mov	r0, #MPU_REGION7_BIT
	mcr	CP15_MPU_DCACHEABLE(r0)
	mcr	CP15_MPU_ICACHEABLE(r0)
	mcr	CP15_MPU_BUFFERABLE(r0)
	mov	r0, #MPU_REGION7_AP_FULL
	mcr	CP15_MPU_INSN_AP(r0)
	mcr	CP15_MPU_DATA_AP(r0)
	mov	r0, #0
	mcr	CP15_DSB(r0)				@ drain the write buffer
	mcr	CP15_ICIALLU(r0)
	mcr	CP15_DCACHE_INVALIDATE(r0)
	mrc	CP15_SCTLR(r0)
	orr	r0, r0, #MPU_SCTLR_ON
	orr	r0, r0, #SCTLR_I_BIT
	mcr	CP15_SCTLR(r0)
	mov	r0, #0
	mcr	CP15_ICIALLU(r0)
	mcr	CP15_DCACHE_INVALIDATE(r0)
	ret_lr
endfunc mpu4_enable

/*
 * mpu3_enable: region 7 over the whole address space, cacheable, bufferable,
 * full access; then protection unit, cache and write buffer on.
 * Clobbers: r0. Keeps everything else, the flags included; no stack.
 */
func mpu3_enable, .text.boot.24
	mov	r0, #MPU_REGION_4GIB_AT_0
	mcr	CP15_MPU_REGION7_DATA(r0)
	mov	r0, #MPU_REGION7_BIT
	mcr	CP15_MPU_CACHEABLE(r0)
	mcr	CP15_MPU_BUFFERABLE(r0)
	mov	r0, #MPU_REGION7_AP_FULL
	mcr	CP15_MPU_AP(r0)
	mov	r0, #0
	mcr	CP15_IDCACHE_INVALIDATE_OLD(r0)
	mrc	CP15_SCTLR(r0)
	orr	r0, r0, #SCTLR_M_BIT | SCTLR_C_BIT | SCTLR_W_BIT
	mcr	CP15_SCTLR(r0)
	mov	r0, #0
	mcr	CP15_IDCACHE_INVALIDATE_OLD(r0)
	ret_lr
endfunc mpu3_enable

/*
 * mpu4_disable: protection unit, data cache and write buffer off; drain the
 * write buffer, invalidate data and instruction caches. Writes nothing back;
 * the instruction-cache enable bit keeps its value.
 * Clobbers: r0. Keeps everything else, the flags included; no stack.
 */
func mpu4_disable, .text.boot.32
	mrc	CP15_SCTLR(r0)
	bic	r0, r0, #SCTLR_M_BIT | SCTLR_C_BIT | SCTLR_W_BIT
	mcr	CP15_SCTLR(r0)
	mov	r0, #0
	mcr	CP15_DSB(r0)
	mcr	CP15_DCACHE_INVALIDATE(r0)
	mcr	CP15_ICIALLU(r0)
	ret_lr
endfunc mpu4_disable

/*
 * mpu3_disable: protection unit, cache and write buffer off; invalidate the
 * cache. Writes nothing back.
 * Clobbers: r0. Keeps everything else, the flags included; no stack.
 */
func mpu3_disable, .text.boot.32
	mrc	CP15_SCTLR(r0)
	bic	r0, r0, #SCTLR_M_BIT | SCTLR_C_BIT | SCTLR_W_BIT
	mcr	CP15_SCTLR(r0)
	mov	r0, #0
	mcr	CP15_IDCACHE_INVALIDATE_OLD(r0)
	ret_lr
endfunc mpu3_disable

/*
 * mpu4_flush: clean and invalidate every data-cache entry by index, segment 7
 * down to 0 and within each index 63 down to 0 (each entry is written back
 * before it is discarded), then invalidate the instruction cache and drain
 * the write buffer.
 * In: r4 = K with CACHE_ENABLE_PENDING (set: return at once).
 * Clobbers: r1-r3, flags. Keeps everything else; no stack.
 */
func mpu4_flush, .text.boot.34
	tst	r4, #CACHE_ENABLE_PENDING
	ret_lr	ne
	dcache_index_walk r3, r1, mcr CP15_DCCISW(r3)
	mov	r1, #0
	mcr	CP15_ICIALLU(r1)
	mcr	CP15_DSB(r1)				@ drain the write buffer
	ret_lr
endfunc mpu4_flush

/*
 * mpu3_flush: invalidate the whole (write-through) cache, older form.
 * In: r4 = K with CACHE_ENABLE_PENDING (set: return at once).
 * Clobbers: r1, flags. Keeps everything else; no stack.
 */
func mpu3_flush, .text.boot.34
	tst	r4, #CACHE_ENABLE_PENDING
	ret_lr	ne
	mov	r1, #0
	mcr	CP15_IDCACHE_INVALIDATE_OLD(r1)
	ret_lr
endfunc mpu3_flush
