/*
 * Test kernel entry: the image header and the code that runs first.
 *
 * A boot loader enters the image at its first byte in ARM state. The code
 * records the registers and processor state exactly as it found them, before
 * it writes any register it has not yet saved, picks a scratch area after the
 * image for its stack, and calls tk_main, which reports and exits.
 *
 * Built for ARMv4 so that the one binary runs on every core: no bx, no Thumb,
 * and the two newer instructions (mrrc, mrc of HSCTLR) only on cores that have
 * them.
 */
#include "tests/kernel/arm_defs.h"
#include "lib/asm_macros.h"

	.syntax unified
	.arm

/*
 * tk_image_start: offset 0 of the image. Eight words that change nothing the
 * kernel reports, a branch to the entry code at 0x20, then the header words
 * that loaders read.
 *
 * Word 0 serves both instruction sets: in ARM state it is "mov lr, #n" (lr is
 * not part of the entry state), in Thumb state its first halfword is a branch
 * to tk_thumb_entry, so a kernel entered in the wrong state says so.
 */
	.section .tk_header, "ax", %progbits
func_here tk_image_start
	.inst	ARM_MOV_LR_IMM | ((TK_THUMB_ENTRY_OFFSET - 4) / 2)
	.rept 7
	mov	r0, r0
	.endr
	b	tk_start
	.org TK_HEADER_MAGIC_OFFSET
	.word	TK_BOOT_MAGIC
	.org TK_HEADER_START_OFFSET
	.word	0			/* position independent */
	.org TK_HEADER_END_OFFSET
	.word	tk_image_size		/* whole file, CRC trailer included */
	.org TK_HEADER_ENDIAN_OFFSET
	.word	TK_ENDIAN_WORD
	.org TK_HEADER_TAG_OFFSET
	.word	TK_TAG
	.org TK_HEADER_VERSION_OFFSET
	.word	TK_REPORT_VERSION
	.org TK_HEADER_SIZE
endfunc tk_image_start

/*
 * tk_thumb_entry: reached only when the image was entered in Thumb state.
 * Prints a complete report that says so and ends QEMU with status 1
 * (SYS_EXIT with a run-time error); nothing else can be trusted then.
 * In: any. Out: does not return. Clobbers: r0, r1. Uses no memory but its text.
 */
	.arch armv4t
	.org TK_THUMB_ENTRY_OFFSET
	.thumb
func_here tk_thumb_entry
	adr	r1, tk_thumb_message
	movs	r0, #SYS_WRITE0
	svc	#SEMIHOSTING_SVC_THUMB
	ldr	r1, =ADP_STOPPED_RUNTIME_ERROR_UNKNOWN
	movs	r0, #SYS_EXIT
	svc	#SEMIHOSTING_SVC_THUMB
1:	b	1b
	.balign 4
	.ltorg
endfunc tk_thumb_entry
tk_thumb_message:
	.asciz	"TK begin version=1\nTK entry=thumb\nTK end status=fail\n"
	.balign 4
	.arm
	.arch armv4

/*
 * tk_start: records the entry state and calls tk_main(state).
 *
 * In:  r0, r1, r2 as the loader set them; any mode; MMU and caches as found.
 * Out: does not return.
 * Writes nothing inside the image: the stack is the scratch area after it.
 * It stays in .tk_header so that adr reaches tk_image_start.
 * Registers while recording (pushed in this order as tk_entry_state):
 *   r0-r2 entry values, r3 CPSR, r4 run address, r5 SCTLR, r6 MIDR,
 *   r7 HSCTLR (0 unless HYP), r8 ID_PFR1 (0 unless CPUID scheme),
 *   r9/r10 CNTVCT low/high (0 without generic timer), r11 scratch base.
 */
func_here tk_start
	mrs	r3, cpsr
	adr	r4, tk_image_start
	mrc	CP15_SCTLR(r5)
	mrc	CP15_MIDR(r6)

	mov	r8, #0
	mov	r9, #0
	mov	r10, #0
	and	r11, r6, #MIDR_ARCH_MASK
	cmp	r11, #MIDR_ARCH_CPUID
	bne	1f
	mrc	CP15_ID_PFR1(r8)
	tst	r8, #ID_PFR1_GENTIMER_MASK
	beq	1f
	.arch armv5te			/* mrrc; reached only on cores with the timer */
	mrrc	CP15_CNTVCT(r9, r10)
	.arch armv4
1:
	mov	r7, #0
	and	r11, r3, #PSR_MODE_MASK
	cmp	r11, #PSR_MODE_HYP
	mrceq	CP15_HSCTLR(r7)

	/* Scratch base: the image end rounded up to TK_SCRATCH_ALIGN. */
	ldr	r11, [r4, #TK_HEADER_END_OFFSET]
	add	r11, r4, r11
	add	r11, r11, #TK_SCRATCH_ALIGN
	sub	r11, r11, #1
	mov	r11, r11, lsr #12
	mov	r11, r11, lsl #12

	/*
	 * When r2 is a device tree that overlaps [scratch, scratch + size), move
	 * the scratch area after the tree. r12 and lr are free: neither is part
	 * of what the kernel reports.
	 */
	cmp	r2, #0
	beq	2f
	tst	r2, #3
	bne	2f
	ldr	r12, [r2]
	ldr	lr, =FDT_MAGIC_LE_LOAD
	cmp	r12, lr
	bne	2f
	ldr	r12, [r2, #4]		/* totalsize, big-endian: swap it */
	eor	lr, r12, r12, ror #16
	bic	lr, lr, #0x00ff0000
	mov	r12, r12, ror #8
	eor	r12, r12, lr, lsr #8
	cmp	r12, #TK_DTB_PLACEMENT_MAX
	bhs	2f
	adds	r12, r2, r12		/* tree end */
	bcs	2f
	add	lr, r11, #TK_SCRATCH_SIZE
	cmp	r2, lr
	bhs	2f
	cmp	r12, r11
	bls	2f
	add	r11, r12, #TK_SCRATCH_ALIGN
	sub	r11, r11, #1
	mov	r11, r11, lsr #12
	mov	r11, r11, lsl #12
2:
	add	sp, r11, #TK_SCRATCH_SIZE
	stmfd	sp!, {r0-r11}
	mov	r0, sp
	bl	tk_main
3:	b	3b
	.ltorg
endfunc tk_start
