/*
 * Cache and MMU routines of the ARMv6 ARM11 cores that predate the CPUID
 * identification scheme.
 */
#include "cache/asm_macros.h"
#include "cache/cache_ops.h"

	.syntax unified
	.arm

/*
 * mmu6_enable: alignment checking off and the ARMv6 unaligned access model on,
 * then everything mmu4_enable does (it returns to lr).
 * In: r4 = K (CACHE_ENABLE_PENDING clear); lr = return address.
 * Clobbers: r0-r3, r6, r9, r10, r12, flags. Keeps r4, r5, r7, r8, r11, sp;
 * no stack.
 */
func mmu6_enable, .text.boot.22
	mrc	CP15_SCTLR(r0)
	bic	r0, r0, #SCTLR_A_BIT
	orr	r0, r0, #SCTLR_U_BIT
	mcr	CP15_SCTLR(r0)
	b	mmu4_enable
endfunc mmu6_enable

/*
 * mmu6_flush: clean and invalidate the whole data cache, invalidate the
 * instruction cache, clean and invalidate the whole unified cache, drain the
 * write buffer. With CACHE_ENABLE_PENDING set only the instruction-cache
 * invalidation and the drain are done.
 * In: r4 = K with CACHE_ENABLE_PENDING.
 * Clobbers: r1, flags. Keeps everything else; no stack.
 */
func mmu6_flush, .text.boot.34
	mov	r1, #0
	tst	r4, #CACHE_ENABLE_PENDING
	mcreq	CP15_DCACHE_CLEAN_INVALIDATE(r1)
	mcr	CP15_ICIALLU(r1)
	mcreq	CP15_UCACHE_CLEAN_INVALIDATE(r1)
	mcr	CP15_DSB(r1)
	ret_lr
endfunc mmu6_flush
