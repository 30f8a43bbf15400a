/*
 * Cache and MMU routines of the cores with the CPUID identification scheme:
 * ARMv7 and later, and the ARMv6 cores that use it. Assembled for every
 * instruction set of the build; the ARMv7 barrier is an encoding and runs
 * only where CP15BEN was clear, which it never is on ARMv6 cores (bit 5
 * reads as one there).
 */
#include "cache/asm_macros.h"
#include "cache/cache_geometry.h"
#include "cache/cache_ops.h"

	.syntax unified
	.arm

/*
 * mmu7_enable: with a VMSA, identity map with cached, bufferable, executable
 * sections in the window, short descriptors through TTBR0, domain 0 client;
 * then MMU, data and instruction caches on. Without a VMSA (ID_MMFR0 bits
 * 3:0 = 0) no table is written and the MMU stays off while the caches go on.
 * In: r4 = K (CACHE_ENABLE_PENDING clear); lr = return address.
 * Clobbers: r0-r3, r6, r9-r12, flags. Keeps r4, r5, r7, r8, sp; no stack.
 */
func mmu7_enable, .text.boot.23
	mrc	CP15_SCTLR(r0)
	tst	r0, #SCTLR_CP15BEN_BIT
	bne	1f
	orr	r0, r0, #SCTLR_CP15BEN_BIT		@ the CP15 barriers below need it
	mcr	CP15_SCTLR(r0)
	isb_sy
1:	mov	r12, lr
	mrc	CP15_ID_MMFR0(r11)
	ands	r11, r11, #ID_MMFR0_VMSA_MASK		@ r11 != 0: there is an MMU
	movne	r6, #SECTION_ATTR_CACHED_EXEC
	blne	build_identity_map			@ r3 = T
	mov	r0, #0
	mcr	CP15_DSB(r0)
	cmp	r11, #0
	mcrne	CP15_TLBIALL(r0)
	mrc	CP15_SCTLR(r0)
	bic	r0, r0, #SCTLR_TRE_BIT
	bic	r0, r0, #SCTLR_A_BIT
	orr	r0, r0, #SCTLR_C_BIT | SCTLR_W_BIT | SCTLR_BIT4 | SCTLR_CP15BEN_BIT
	orr	r0, r0, #SCTLR_I_BIT | SCTLR_RR_BIT
	orr	r0, r0, #SCTLR_U_BIT
	orrne	r0, r0, #SCTLR_M_BIT
	mrcne	CP15_TTBCR(r10)
	bicne	r10, r10, #TTBCR_EAE_BIT
	bicne	r10, r10, #TTBCR_PD0_BIT | TTBCR_N_MASK
	mcrne	CP15_TTBR0(r3)
	mvnne	r1, #~DACR_DOMAIN0_CLIENT
	mcrne	CP15_DACR(r1)
	mcrne	CP15_TTBCR(r10)
	mov	r1, #0
	mcr	CP15_ISB(r1)
	mcr	CP15_SCTLR(r0)
	mrc	CP15_SCTLR(r0)
	mcr	CP15_ISB(r1)
	mov	pc, r12
endfunc mmu7_enable

/*
 * mmu7_disable: MMU and data cache off, TLB and branch predictor invalidated,
 * barriers. Writes nothing back; the instruction-cache enable bit and the
 * bits 3 and 4 keep their values.
 * Clobbers: r0. Keeps everything else, the flags included; no stack.
 */
func mmu7_disable, .text.boot.32
	mrc	CP15_SCTLR(r0)
	bic	r0, r0, #SCTLR_M_BIT | SCTLR_C_BIT
	mcr	CP15_SCTLR(r0)
	mov	r0, #0
	mcr	CP15_TLBIALL(r0)
	mcr	CP15_BPIALL(r0)
	mcr	CP15_DSB(r0)
	mcr	CP15_ISB(r0)
	ret_lr
endfunc mmu7_disable

/*
 * mmu7_flush: clean and invalidate the data cache, then invalidate the
 * instruction cache, with barriers. Cores with whole-cache maintenance
 * (ID_MMFR1 bits 19:16 not 0) clean the whole data cache; the others clean
 * and invalidate by address every line of [start, end), lines of the
 * smallest data-cache line size, ascending and stopping after the line of
 * end - 1 (also when it is the last line of the address space). With
 * CACHE_ENABLE_PENDING set the data-cache work is left out.
 * In: r0 = start, r11 = end (exclusive), r4 = K with CACHE_ENABLE_PENDING.
 * Clobbers: r0-r2, r10, r11, flags. Keeps r3-r9, r12, sp; no stack.
 */
func mmu7_flush, .text.boot.34
	mrc	CP15_SCTLR(r10)
	tst	r10, #SCTLR_CP15BEN_BIT
	bne	1f
	orr	r10, r10, #SCTLR_CP15BEN_BIT
	mcr	CP15_SCTLR(r10)
	isb_sy
1:	tst	r4, #CACHE_ENABLE_PENDING
	bne	4f
	mrc	CP15_ID_MMFR1(r10)
	tst	r10, #ID_MMFR1_L1_WHOLE_CACHE_MASK << ID_MMFR1_L1_WHOLE_CACHE_SHIFT
	mov	r10, #0
	mcrne	CP15_DCACHE_CLEAN_INVALIDATE(r10)
	bne	4f
	mrc	CP15_CTR(r10)
	dcache_min_line r2, r10, r1
	dcache_line_walk r0, r11, r2, r1, mcr CP15_DCCIMVAC(r0)
4:	mov	r10, #0
	mcr	CP15_DSB(r10)
	mcr	CP15_ICIALLU(r10)
	mcr	CP15_DSB(r10)
	mcr	CP15_ISB(r10)
	ret_lr
endfunc mmu7_flush
