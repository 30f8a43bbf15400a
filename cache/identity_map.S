/*
 * The one-to-one first-level translation table, built by every MMU on
 * routine, and the MMU switch-on block shared by the ARMv4-style ones.
 */
#include "cache/asm_macros.h"
#include "cache/cache_ops.h"
#include "image/layout.h"

	.syntax unified
	.arm

/*
 * build_identity_map: write translation_table at T = (K - 16 KiB) rounded
 * down to 16 KiB, 4096 section descriptors mapping MiB i to MiB i, with
 * read/write access for every privilege level in domain 0. Sections in the
 * window [W, W + 256 MiB), W = T rounded down to 256 KiB (an empty window
 * when W + 256 MiB wraps past 2^32), get the attributes in r6; the others
 * are uncached with bit 4 set. The MiB holding this code and the next one get
 * the attributes in r6 wherever they lie, so the code keeps running cached.
 * Ordinary stores: the MMU and data cache are still off.
 * In: r4 = K (CACHE_ENABLE_PENDING clear), r6 = section attributes
 *     (SECTION_ATTR_CACHED_LEGACY or SECTION_ATTR_CACHED_EXEC).
 * Out: r3 = T.
 * Clobbers: r0-r3, r9, r10, flags. Keeps r4-r8, r11, r12, sp; no stack.
 */
func build_identity_map, .text.boot.25
	sub	r3, r4, #TRANSLATION_TABLE_SIZE
	bic	r3, r3, #(TRANSLATION_TABLE_SIZE - 1) & 0xFF
	bic	r3, r3, #(TRANSLATION_TABLE_SIZE - 1) & 0xFF00	@ T
	mov	r0, r3, lsr #IDENTITY_WINDOW_ALIGN_SHIFT
	mov	r0, r0, lsl #IDENTITY_WINDOW_ALIGN_SHIFT	@ W: T rounded down to 256 KiB
	add	r1, r0, #IDENTITY_WINDOW_SIZE		@ E = W + 256 MiB, modulo 2^32
	mov	r2, r3					@ descriptor pointer
	mov	r10, #0					@ section base B
1:	orr	r9, r10, #SECTION_AP_RW
	orr	r9, r9, #SECTION_TYPE
	cmp	r10, r0					@ B >= W ...
	cmphs	r1, r10					@ ... and E > B: inside
	orrhi	r9, r9, r6
	orrls	r9, r9, #SECTION_XN_BIT
	str	r9, [r2], #4
	adds	r10, r10, #SECTION_SIZE
	bcc	1b					@ until B wraps after 4096 sections

	mov	r10, pc, lsr #SECTION_SHIFT		@ C: the MiB of this code
	mov	r9, r10, lsl #SECTION_SHIFT
	orr	r9, r9, r6
	orr	r9, r9, #SECTION_B_BIT
	orr	r9, r9, #SECTION_AP_RW
	add	r10, r3, r10, lsl #2
	str	r9, [r10]				@ entry C
	add	r9, r9, #SECTION_SIZE
	str	r9, [r10, #4]				@ entry C + 1
	ret_lr
endfunc build_identity_map

/*
 * load_ttb_and_enable_mmu: point TTBR0 at the table, make every domain a
 * manager and switch the MMU, data cache and write buffer on. The write of
 * the control register, its read-back and the return share one 32-byte
 * cache line; the return depends on the value read back (lr minus it shifted
 * right by 32), so it waits until the write has taken effect.
 * In: r0 = new SCTLR value without M, C, W; r3 = T.
 * Clobbers: r0, r1. Keeps everything else; no stack.
 */
func load_ttb_and_enable_mmu, .text.boot.26
	orr	r0, r0, #SCTLR_M_BIT | SCTLR_C_BIT | SCTLR_W_BIT
	mcr	CP15_TTBR0(r3)
	mvn	r1, #~DACR_ALL_MANAGER
	mcr	CP15_DACR(r1)
	b	1f
	.p2align 5		@ the three instructions below in one cache line
1:	mcr	CP15_SCTLR(r0)
	mrc	CP15_SCTLR(r0)
	sub	pc, lr, r0, lsr #32
endfunc load_ttb_and_enable_mmu
