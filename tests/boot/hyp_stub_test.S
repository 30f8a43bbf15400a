/*
 * Bare-metal test of the HYP-mode stub, linked with entry/hyp_stub.S and
 * started by QEMU's loader in HYP mode (virt, virtualization=on). It prints
 * one line "HS <check>=ok" or "HS <check>=bad" per check through semihosting
 * and ends QEMU with the number of failed checks as its status.
 *
 * Checks:
 *   svc_returns_at_once   prepare_hyp_mode outside HYP mode writes nothing
 *                         (a HYP register access from SVC mode would trap) and
 *                         keeps r0-r3, r5, r6, r8-r12
 *   hdcr_keeps_hpmn       HDCR with HPMN = 6 and trap bits set reads 6 after it
 *   hcr_cleared           HCR reads 0 after it
 *   vpidr_is_midr         VPIDR reads as MIDR
 *   hvbar_installed       HVBAR = hyp_mode_vectors
 *   gic_sysregs_enabled   with the GIC system-register interface (ID_PFR1):
 *                         ICC_HSRE SRE and Enable set, ICH_HCR cleared
 *   unknown_call_fails    call number 2 from SVC returns HYP_CALL_FAILED ...
 *   unknown_call_keeps    ... with r1-r12 unchanged
 *   unknown_call_no_hvbar ... and HVBAR unchanged
 *   jump_thumb_hyp        HYP_CALL_JUMP to an odd address runs Thumb code in
 *                         HYP mode
 *   set_vectors_result    HYP_CALL_SET_VECTORS returns 0 ...
 *   set_vectors_hvbar     ... and HVBAR holds the new base
 */
#include "cache/cp15.h"
#include "entry/entry_asm.h"

	.syntax unified
	.arm
	.arch armv7-a
	.arch_extension virt

#define SYS_WRITE0 0x04
#define SYS_EXIT_EXTENDED 0x20
#define ADP_STOPPED_APPLICATION_EXIT 0x20026
#define HDCR_TEST_VALUE 0x00000FE6   /* HPMN 6 and the trap and enable bits 5-11 */

	.section .text.start, "ax", %progbits
	.global hs_start
	.type hs_start, %function
hs_start:
	mov	r11, #0				@ failures
	ldr	sp, =hs_stack_top

	/* HYP registers in a state that prepare_hyp_mode must change. */
	ldr	r0, =HDCR_TEST_VALUE
	mcr	CP15_HDCR(r0)
	mov	r0, #2				@ HCR.SWIO, harmless here
	mcr	CP15_HCR(r0)
	mrc	CP15_ID_PFR1(r8)
	ands	r8, r8, #(ID_PFR1_GIC_MASK << ID_PFR1_GIC_SHIFT)
	movne	r0, #1				@ ICH_HCR.En, where the interface exists
	mcrne	CP15_ICH_HCR(r0)
	bl	prepare_hyp_mode

	/* With the GIC system-register interface: SRE and Enable set for HYP,
	 * and (SRE reading 1) ICH_HCR cleared. Without it nothing is checked:
	 * its registers do not exist. */
	teq	r8, #0
	beq	1f
	mrc	CP15_ICC_HSRE(r2)
	and	r2, r2, #(ICC_HSRE_SRE_BIT | ICC_HSRE_ENABLE_BIT)
	cmp	r2, #(ICC_HSRE_SRE_BIT | ICC_HSRE_ENABLE_BIT)
	mrceq	CP15_ICH_HCR(r2)
	cmpeq	r2, #0
	bl	report_gic
1:

	mrc	CP15_HDCR(r2)
	cmp	r2, #6
	bl	report_hdcr
	mrc	CP15_HCR(r2)
	cmp	r2, #0
	bl	report_hcr
	mrc	CP15_MIDR(r2)
	mrc	CP15_VPIDR(r3)
	cmp	r2, r3
	bl	report_vpidr
	mrc	CP15_HVBAR(r2)
	ldr	r3, =hyp_mode_vectors
	cmp	r2, r3
	bl	report_hvbar

	/* Drop to SVC mode, as the entry code does. */
	mrs	r0, cpsr
	bic	r0, r0, #PSR_MODE_MASK
	orr	r0, r0, #(PSR_MODE_SVC | PSR_I_BIT | PSR_F_BIT)
	orr	r0, r0, #PSR_A_BIT
	adr	r1, 1f
	msr	spsr_cxsf, r0
	msr	elr_hyp, r1
	eret
1:	ldr	sp, =hs_stack_top

	/* Outside HYP mode: returns at once, registers but r4 and r7 kept. */
	bl	load_pattern
	bl	prepare_hyp_mode
	push	{r0-r12}
	mov	r0, #((1 << 4) | (1 << 7))	@ registers it may change
	ldr	r1, =0x1001
	bl	compare_saved
	add	sp, sp, #(13 * 4)
	bl	report_svc

	/* An unknown call: HYP_CALL_FAILED, every other register kept. */
	bl	load_pattern
	ldr	r1, =hs_other_vectors
	mov	r0, #2
	hvc	#0
	push	{r0-r12}
	ldr	r2, =HYP_CALL_FAILED
	cmp	r0, r2
	bl	report_unknown_fails
	mov	r0, #1				@ r0 is the result
	ldr	r1, =hs_other_vectors
	bl	compare_saved
	add	sp, sp, #(13 * 4)
	bl	report_unknown_keeps

	/* Jump to Thumb code in HYP mode; it reads HVBAR and CPSR. */
	ldr	r0, =hs_thumb_probe + 1
	bl	hyp_mode_jump
	b	hs_stuck			@ the call does not return
	/* back here in ARM state, HYP mode: r2 = HVBAR, r5 = CPSR, r3 = 4 when
	 * the probe ran in Thumb state */
	.global hs_after_probe
hs_after_probe:
	ldr	r4, =hyp_mode_vectors
	cmp	r2, r4
	bl	report_unknown_no_hvbar
	and	r5, r5, #PSR_MODE_MASK
	cmp	r5, #PSR_MODE_HYP
	cmpeq	r3, #4
	bl	report_jump

	/* Move the vectors, from SVC mode again. */
	mrs	r0, cpsr
	bic	r0, r0, #PSR_MODE_MASK
	orr	r0, r0, #(PSR_MODE_SVC | PSR_I_BIT | PSR_F_BIT)
	adr	r1, 3f
	msr	spsr_cxsf, r0
	msr	elr_hyp, r1
	eret
3:	ldr	r0, =hs_other_vectors
	bl	set_hyp_vector_base
	cmp	r0, #0
	bl	report_set_result
	ldr	r0, =4f
	bl	hyp_mode_jump			@ through the new table
	b	hs_stuck
4:	mrc	CP15_HVBAR(r2)
	ldr	r3, =hs_other_vectors
	cmp	r2, r3
	bl	report_set_hvbar

	/* Exit with the failure count. */
	ldr	r1, =hs_exit_block
	str	r11, [r1, #4]
	mov	r0, #SYS_EXIT_EXTENDED
	svc	#SEMIHOSTING_SVC_NUMBER
hs_stuck:
	b	hs_stuck
	.ltorg
	.size hs_start, . - hs_start

/* Reports: flags from the caller's comparison; EQ means ok. */
	.macro reporter label, name
	.type \label, %function
\label:
	push	{r0-r3, r12, lr}
	ldreq	r1, =.Lok_\name
	ldrne	r1, =.Lbad_\name
	addne	r11, r11, #1
	mov	r0, #SYS_WRITE0
	svc	#SEMIHOSTING_SVC_NUMBER
	pop	{r0-r3, r12, pc}
	.ltorg
	.pushsection .rodata.hs, "a"
.Lok_\name:	.asciz "HS \name=ok\n"
.Lbad_\name:	.asciz "HS \name=bad\n"
	.popsection
	.endm

	reporter report_hdcr, hdcr_keeps_hpmn
	reporter report_gic, gic_sysregs_enabled
	reporter report_hcr, hcr_cleared
	reporter report_vpidr, vpidr_is_midr
	reporter report_hvbar, hvbar_installed
	reporter report_svc, svc_returns_at_once
	reporter report_unknown_fails, unknown_call_fails
	reporter report_unknown_keeps, unknown_call_keeps
	reporter report_unknown_no_hvbar, unknown_call_no_hvbar
	reporter report_jump, jump_thumb_hyp
	reporter report_set_result, set_vectors_result
	reporter report_set_hvbar, set_vectors_hvbar

/* r0-r10 and r12 = 0x1000 + register number (r11 is the failure count). */
	.type load_pattern, %function
load_pattern:
	ldr	r0, =0x1000
	ldr	r1, =0x1001
	ldr	r2, =0x1002
	ldr	r3, =0x1003
	ldr	r4, =0x1004
	ldr	r5, =0x1005
	ldr	r6, =0x1006
	ldr	r7, =0x1007
	ldr	r8, =0x1008
	ldr	r9, =0x1009
	ldr	r10, =0x100A
	ldr	r12, =0x100C
	mov	pc, lr
	.ltorg

/* Z set when the thirteen words at sp + 4 (r0-r12 as pushed by the caller,
 * whose bl moved sp by nothing) hold the pattern, except the registers whose
 * bits are set in r0; r1 = the value expected in r1, r11 = itself.
 * Clobbers r0-r3, r12. */
	.type compare_saved, %function
compare_saved:
	mov	r2, #0				@ register number
5:	mov	r3, #1
	tst	r0, r3, lsl r2
	bne	6f
	ldr	r3, =0x1000
	add	r3, r3, r2
	cmp	r2, #1
	moveq	r3, r1
	cmp	r2, #11
	moveq	r3, r11
	ldr	r12, [sp, r2, lsl #2]
	cmp	r12, r3
	movne	pc, lr				@ Z clear
6:	add	r2, r2, #1
	cmp	r2, #13
	bne	5b
	cmp	r2, r2				@ Z set
	mov	pc, lr
	.ltorg

/* Runs in HYP mode after HYP_CALL_JUMP: r2 = HVBAR, r5 = CPSR, r3 = the
 * distance of the PC it reads from its own address (4 in Thumb state, 8 in
 * ARM state), then back to ARM state after the call. */
	.thumb
	.type hs_thumb_probe, %function
hs_thumb_probe:
	mrc	CP15_HVBAR(r2)
	mrs	r5, cpsr
7:	mov	r3, pc				@ Thumb reads its address + 4
	ldr	r1, =7b
	subs	r3, r3, r1
	ldr	r0, =hs_after_probe
	bx	r0
	.ltorg
	.arm

/* A second HYP vector table: its HYP-trap slot is the stub's handler. */
	.balign 32
	.type hs_other_vectors, %function
hs_other_vectors:
	.rept 5
	b	.
	.endr
	b	hyp_call_handler
	b	.
	b	.

	.data
	.balign 4
hs_exit_block:
	.word ADP_STOPPED_APPLICATION_EXIT
	.word 0
	.bss
	.balign 8
	.space 1024
hs_stack_top:
