/*
 * The handover to the kernel and the re-entry from the UEFI boot stub. This
 * code closes the stretch that starts with the cache dispatcher: the re-entry
 * cleans it from the data cache before it changes any cache state, so the
 * cache-off routines and the handover run from memory that holds them.
 *
 * The kernel is entered in ARM state at K with r0 = 0, r1 = machine type,
 * r2 = boot data, the MMU and data cache off and [K, K + size) cleaned.
 */
#include "entry/entry_asm.h"

	.syntax unified
	.arm

/*
 * hyp_handover_vectors: HVBAR for the last step of a boot in HYP mode. A
 * hypervisor call from SVC mode (HYP trap) enters the kernel in HYP mode; one
 * made in HYP mode (the re-entry that stays in HYP mode) first turns the HYP
 * MMU and data cache off. Every other HYP exception stops here.
 */
vectors hyp_handover_vectors, .text.boot.40
	b	.				@ 0x00 (not used)
	b	.				@ 0x04 undefined instruction
	b	hyp_jump_to_kernel		@ 0x08 hypervisor call in HYP mode
	b	.				@ 0x0C prefetch abort
	b	.				@ 0x10 data abort
	b	jump_to_kernel			@ 0x14 HYP trap
	b	.				@ 0x18 IRQ
	b	.				@ 0x1C FIQ
endfunc hyp_handover_vectors

/*
 * jump_to_kernel: r0 = 0, r1 = r7 (machine type), r2 = r8 (boot data),
 * branch to r4 (K, bit 0 clear) in ARM state. Does not return.
 */
func jump_to_kernel, .text.boot.41
	mov	r0, #0
	mov	r1, r7
	mov	r2, r8
	mov	pc, r4
endfunc jump_to_kernel

/*
 * hyp_jump_to_kernel: in HYP mode, clear HSCTLR's M and C bits, then
 * jump_to_kernel. Does not return. Clobbers: r0.
 */
func hyp_jump_to_kernel, .text.boot.42
	mrc	CP15_HSCTLR(r0)
	bic	r0, r0, #(HSCTLR_M_BIT | HSCTLR_C_BIT)
	mcr	CP15_HSCTLR(r0)
	virt_begin
	isb
	virt_end
	b	jump_to_kernel
endfunc hyp_jump_to_kernel

/*
 * reenter_from_uefi_stub: the UEFI boot stub's way into the boot program,
 * after it has left boot services. Never returns.
 * In: r0 = K (bit 0 clear), r1 = device tree, r2 = its total size; lr is
 *     ignored; SVC or HYP mode with the MMU on or off as the firmware left
 *     it, its mapping one-to-one.
 * Does: cleans the handover path from the data cache; parks the CPSR in SPSR;
 *   - HYP with the HYP MMU on: HYP exceptions in ARM state, HVBAR = the
 *     handover vectors; the firmware's mapping and caches stay in use;
 *   - HYP with the HYP MMU off: prepare_hyp_mode, drop to SVC with IRQ, FIQ
 *     and asynchronous aborts masked, SPSR_svc = HYP mode; caches go on
 *     after bss clearing;
 *   - any other mode: no mode or mask change; caches go on after bss
 *     clearing when the MMU is off, else the firmware's mapping stays;
 * then cleans the tree, takes the stack and the machine type
 * MACHINE_TYPE_NONE and joins the boot-loader road at the fix-up. There is
 * no overlap test and no relocation: the kernel goes where the stub put it.
 * Registers while it runs: r4 = K, r5 = tree size, r8 = tree, r9 = K across
 * prepare_hyp_mode.
 */
func reenter_from_uefi_stub, .text.boot.43
	mov	r5, r2				@ before any call: they change r2
	mov	r4, r0
	mov	r8, r1

	/* Everything that runs after the caches go off at the handover: from
	 * the last entry step to the end of this routine. */
	ldr	r0, 8f
1:	add	r0, pc, r0			@ decompress_and_hand_over
	adr	r1, .Lreenter_code_end
	bl	clean_and_flush_caches		@ r4 has no pending flag: full work

	mrs	r0, cpsr
	msr	spsr_cxsf, r0			@ park the CPSR
	and	r1, r0, #PSR_MODE_MASK
	teq	r1, #PSR_MODE_HYP
	bne	4f

	mrc	CP15_HSCTLR(r1)
	tst	r1, #HSCTLR_M_BIT
	beq	3f
	/* HYP with the HYP MMU on: stay, and take HYP exceptions in ARM state
	 * at the handover vectors. */
	bic	r1, r1, #HSCTLR_TE_BIT
	mcr	CP15_HSCTLR(r1)
	ldr	r1, 9f
2:	add	r1, pc, r1			@ hyp_handover_vectors
	mcr	CP15_HVBAR(r1)
	virt_begin
	isb
	virt_end
	b	5f

	/* HYP with the HYP MMU off: install the stub and drop to SVC. */
3:	mov	r9, r4
	bl	prepare_hyp_mode		@ changes r4, r7
	mrs	r0, cpsr
	bic	r0, r0, #PSR_MODE_MASK
	orr	r0, r0, #(PSR_MODE_SVC | PSR_I_BIT | PSR_F_BIT)
	orr	r0, r0, #PSR_A_BIT
	adr	r1, 6f
	virt_begin
	msr	spsr_cxsf, r0			@ SPSR_hyp
	msr	elr_hyp, r1
	eret
	virt_end
6:	mov	r0, #PSR_MODE_HYP
	msr	spsr_cxsf, r0			@ SPSR_svc: started in HYP mode
	orr	r4, r9, #CACHE_ENABLE_PENDING
	b	5f

	/* Any other mode: MMU off means that this program switches caches on. */
4:	mrc	CP15_SCTLR(r1)
	tst	r1, #SCTLR_M_BIT
	orreq	r4, r4, #CACHE_ENABLE_PENDING

5:	mov	r0, r8
	add	r1, r8, r5
	bl	clean_and_flush_caches		@ the tree
	adr	r0, 7f
	ldr	r1, [r0]
	add	sp, r0, r1			@ top of decompressor_stack
	mvn	r7, #0				@ MACHINE_TYPE_NONE
	.if MACHINE_TYPE_NONE != 0xFFFFFFFF
	.error "MACHINE_TYPE_NONE is loaded as ~0"
	.endif
	b	fixup_got_and_clear_bss
.Lreenter_code_end:
7:	.word	decompressor_stack_top - .
8:	.word	decompress_and_hand_over - (1b + 8)
9:	.word	hyp_handover_vectors - (2b + 8)
endfunc reenter_from_uefi_stub
