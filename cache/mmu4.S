/*
 * Cache and MMU routines of the ARMv4-style cores (StrongARM, ARM720T,
 * ARM9/ARM10-class, XScale and the Marvell and Faraday ARMv5 cores).
 */
#include "cache/asm_macros.h"
#include "cache/cache_geometry.h"
#include "cache/cache_ops.h"

	.syntax unified
	.arm

/*
 * mmu4_enable: identity map with cached, bufferable sections in the window,
 * then MMU, data cache, write buffer, instruction cache and round-robin
 * replacement on.
 * In: r4 = K (CACHE_ENABLE_PENDING clear); lr = return address.
 * Clobbers: r0-r3, r6, r9, r10, r12, flags. Keeps r4, r5, r7, r8, r11, sp;
 * no stack (lr is kept in r12 across the calls).
 */
func mmu4_enable, .text.boot.21
	mov	r12, lr
	mov	r6, #SECTION_ATTR_CACHED_LEGACY
	bl	build_identity_map			@ r3 = T
	mov	r0, #0
	mcr	CP15_DSB(r0)				@ drain the write buffer
	mcr	CP15_TLBIALL(r0)
	mrc	CP15_SCTLR(r0)
	orr	r0, r0, #SCTLR_I_BIT | SCTLR_RR_BIT
	orr	r0, r0, #SCTLR_BIT4 | SCTLR_BIT5
	bl	load_ttb_and_enable_mmu
	mov	r0, #0
	mcr	CP15_TLBIALL(r0)
	mov	pc, r12
endfunc mmu4_enable

/*
 * fa526_enable: as mmu4_enable, with the caches and TLB invalidated before
 * the switch-on and without the round-robin and bits 4/5.
 * In: r4 = K (CACHE_ENABLE_PENDING clear); lr = return address.
 * Clobbers: r0-r3, r6, r9, r10, r12, flags. Keeps r4, r5, r7, r8, r11, sp;
 * no stack.
 */
func fa526_enable, .text.boot.21
	mov	r12, lr
	mov	r6, #SECTION_ATTR_CACHED_LEGACY
	bl	build_identity_map			@ r3 = T
	mov	r0, #0
	mcr	CP15_IDCACHE_INVALIDATE(r0)
	mcr	CP15_DSB(r0)				@ drain the write buffer
	mcr	CP15_TLBIALL(r0)
	mrc	CP15_SCTLR(r0)
	orr	r0, r0, #SCTLR_I_BIT
	bl	load_ttb_and_enable_mmu
	mov	r0, #0
	mcr	CP15_TLBIALL(r0)
	mov	pc, r12
endfunc fa526_enable

/*
 * mmu4_disable: MMU, data cache and write buffer off; instruction and data
 * caches and the TLB invalidated. Writes nothing back; the instruction-cache
 * enable bit keeps its value.
 * Clobbers: r0. Keeps everything else, the flags included; no stack.
 */
func mmu4_disable, .text.boot.32
	mrc	CP15_SCTLR(r0)
	bic	r0, r0, #SCTLR_M_BIT | SCTLR_C_BIT | SCTLR_W_BIT
	mcr	CP15_SCTLR(r0)
	mov	r0, #0
	mcr	CP15_IDCACHE_INVALIDATE(r0)
	mcr	CP15_TLBIALL(r0)
	ret_lr
endfunc mmu4_disable

/*
 * mmu4_flush: write the data cache back by displacement: load one word per
 * line from a region that starts at this code (cacheable in the identity
 * map) and is twice the data cache's size, then invalidate both caches and
 * drain the write buffer. Without a cache type register (it reads as the
 * MIDR) the region is 64 KiB read with a 32-byte stride.
 * In: r4 = K with CACHE_ENABLE_PENDING (set: return at once); r9 = MIDR.
 * Clobbers: r1-r3, r11, flags. Keeps r0, r4-r10, r12, sp; no stack.
 */
func mmu4_flush, .text.boot.34
	tst	r4, #CACHE_ENABLE_PENDING
	ret_lr	ne
	mrc	CP15_CTR(r3)
	displacement_geometry r2, r11, r3, r9, r1
	adr	r1, mmu4_flush
	bic	r1, r1, #DISPLACEMENT_START_ALIGN - 1
	add	r2, r1, r2				@ end of the region
2:	ldr	r3, [r1], r11
	teq	r1, r2
	bne	2b
	mov	r1, #0
	mcr	CP15_ICIALLU(r1)
	mcr	CP15_DCACHE_INVALIDATE(r1)
	mcr	CP15_DSB(r1)				@ drain the write buffer
	ret_lr
endfunc mmu4_flush

/*
 * test_clean_flush: repeat the test, clean and invalidate operation until no
 * dirty line is left, then invalidate the instruction cache and drain the
 * write buffer.
 * In: r4 = K with CACHE_ENABLE_PENDING (set: return at once).
 * Clobbers: r1 (the zero operand of the maintenance writes), flags. Keeps
 * r0, r2-r12, sp; no stack.
 */
func test_clean_flush, .text.boot.34
	tst	r4, #CACHE_ENABLE_PENDING
	ret_lr	ne
1:	mrc	CP15_DCACHE_TEST_CLEAN_INVALIDATE(APSR_nzcv)
	bne	1b
	mov	r1, #0
	mcr	CP15_ICIALLU(r1)
	mcr	CP15_DSB(r1)				@ drain the write buffer
	ret_lr
endfunc test_clean_flush

/*
 * fa526_flush: clean and invalidate the whole data cache, invalidate the
 * instruction cache, drain the write buffer.
 * In: r4 = K with CACHE_ENABLE_PENDING (set: return at once).
 * Clobbers: r1, flags. Keeps everything else; no stack.
 */
func fa526_flush, .text.boot.34
	tst	r4, #CACHE_ENABLE_PENDING
	ret_lr	ne
	mov	r1, #0
	mcr	CP15_DCACHE_CLEAN_INVALIDATE(r1)
	mcr	CP15_ICIALLU(r1)
	mcr	CP15_DSB(r1)				@ drain the write buffer
	ret_lr
endfunc fa526_flush
