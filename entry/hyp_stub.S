/*
 * The HYP-mode stub: what stays behind in HYP mode while the boot program
 * runs in SVC mode, so that the kernel can be entered in HYP mode again.
 * prepare_hyp_mode puts the HYP registers into a neutral state and installs
 * hyp_mode_vectors; a hypervisor call (HVC #0 from SVC mode, r0 = number,
 * r1 = argument, result in r0, every other register kept) then reaches
 * hyp_call_handler.
 *
 * The stub is assembled into every tree; its instructions of the
 * virtualization extensions run only after a mode check has found HYP mode.
 */
#include "entry/entry_asm.h"

	.syntax unified
	.arm

/*
 * prepare_hyp_mode: in HYP mode, HVBAR = hyp_mode_vectors; no virtualization,
 * coprocessor or system-register traps; HYP MMU and caches off; debug and
 * performance-monitor traps cleared (HPMN kept); the PL1 control register's
 * CP15 barriers on and ITD, SED, WXN, UWXN off; the real MIDR and MPIDR shown
 * to PL1; the GIC system-register interface enabled for HYP when present.
 * Outside HYP mode it returns at once and writes no system register.
 * In: lr = return address. Out: still in the mode it was called in.
 * Clobbers: r4, flags (r7 is allowed but not used). Keeps r0-r3, r5, r6,
 * r8-r12 and sp; uses no memory.
 */
func prepare_hyp_mode, .text.boot.06
	mrs	r4, cpsr
	and	r4, r4, #PSR_MODE_MASK
	teq	r4, #PSR_MODE_HYP
	movne	pc, lr

	ldr	r4, 8f
1:	add	r4, pc, r4
	mcr	CP15_HVBAR(r4)
	mov	r4, #0
	mcr	CP15_HCR(r4)
	mcr	CP15_HCPTR(r4)
	mcr	CP15_HSTR(r4)
	mcr	CP15_HSCTLR(r4)
	mrc	CP15_HDCR(r4)
	and	r4, r4, #HDCR_HPMN_MASK
	mcr	CP15_HDCR(r4)
	mrc	CP15_SCTLR(r4)
	orr	r4, r4, #SCTLR_CP15BEN_BIT
	bic	r4, r4, #(SCTLR_ITD_BIT | SCTLR_SED_BIT)
	bic	r4, r4, #(SCTLR_WXN_BIT | SCTLR_UWXN_BIT)
	mcr	CP15_SCTLR(r4)
	mrc	CP15_MIDR(r4)
	mcr	CP15_VPIDR(r4)
	mrc	CP15_MPIDR(r4)
	mcr	CP15_VMPIDR(r4)

	mrc	CP15_ID_PFR1(r4)
	tst	r4, #(ID_PFR1_GIC_MASK << ID_PFR1_GIC_SHIFT)
	moveq	pc, lr
	mrc	CP15_ICC_HSRE(r4)
	orr	r4, r4, #(ICC_HSRE_SRE_BIT | ICC_HSRE_ENABLE_BIT)
	mcr	CP15_ICC_HSRE(r4)
	virt_begin
	isb
	virt_end
	mrc	CP15_ICC_HSRE(r4)
	tst	r4, #ICC_HSRE_SRE_BIT
	movne	r4, #0
	mcrne	CP15_ICH_HCR(r4)		@ only where the interface took SRE
	mov	pc, lr
8:	.word	hyp_mode_vectors - (1b + 8)
endfunc prepare_hyp_mode

/*
 * hyp_mode_vectors: HYP vector table of the stub. Only the HYP trap (entry
 * to HYP mode from a lower mode, HVC from SVC among them) leads anywhere;
 * every other HYP exception stops in a branch to itself.
 */
vectors hyp_mode_vectors, .text.boot.07
	b	.				@ 0x00 reset (not taken in HYP)
	b	.				@ 0x04 undefined instruction
	b	.				@ 0x08 hypervisor call made in HYP mode
	b	.				@ 0x0C prefetch abort
	b	.				@ 0x10 data abort
	b	hyp_call_handler		@ 0x14 HYP trap
	b	.				@ 0x18 IRQ
	b	.				@ 0x1C FIQ
endfunc hyp_mode_vectors

/*
 * hyp_call_handler: the hypervisor calls, in HYP mode with the caller's
 * registers. HYP_CALL_SET_VECTORS: HVBAR = r1, r0 = 0. HYP_CALL_JUMP:
 * continue at r1 in HYP mode (interworking: bit 0 selects Thumb); does not
 * return. Any other number: r0 = HYP_CALL_FAILED, nothing changed.
 * Returns by exception return to the instruction after the HVC.
 * Clobbers: r0 (the result). Keeps every other register.
 */
func hyp_call_handler, .text.boot.08
	virt_begin
	teq	r0, #HYP_CALL_SET_VECTORS
	mcreq	CP15_HVBAR(r1)
	moveq	r0, #0
	beq	1f
	teq	r0, #HYP_CALL_JUMP
	bxeq	r1
	ldr	r0, 8f
1:	eret
8:	.word	HYP_CALL_FAILED
	virt_end
endfunc hyp_call_handler

/*
 * set_hyp_vector_base: hypervisor call HYP_CALL_SET_VECTORS.
 * In: r0 = new HYP vector base (32-byte aligned). Out: r0 = 0.
 * Clobbers: r0, r1.
 * Made in HYP mode, the HVC is taken at offset 0x08 of the current table
 * instead: hyp_mode_vectors spins there, the handover vectors enter the
 * kernel.
 */
func set_hyp_vector_base, .text.boot.09
	mov	r1, r0
	mov	r0, #HYP_CALL_SET_VECTORS
	virt_begin
	hvc	#0
	virt_end
	mov	pc, lr
endfunc set_hyp_vector_base

/*
 * hyp_mode_jump: hypervisor call HYP_CALL_JUMP: continue at r0 in HYP mode.
 * In: r0 = target. Does not return while hyp_mode_vectors is installed.
 * Clobbers: r0, r1.
 */
func hyp_mode_jump, .text.boot.10
	mov	r1, r0
	mov	r0, #HYP_CALL_JUMP
	virt_begin
	hvc	#0
	virt_end
	mov	pc, lr
endfunc hyp_mode_jump
