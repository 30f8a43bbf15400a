/*
 * Start of the bare-metal test programs: entered at their first byte in ARM
 * state (by QEMU's loader, at any address: the programs are position
 * independent), with the MMU off. Sets up a stack, clears bss, runs
 * test_main and ends the emulator with its result as exit status through
 * semihosting.
 */
#include "lib/asm_macros.h"
#include "lib/semihosting.h"

/*
 * test_start: the entry point.
 * Inputs: none used (the boot-protocol registers are ignored).
 * Outputs: none; never returns (ends the emulator with test_main's result).
 * Clobbers: every register; sp is set to the program's own stack.
 * Touches only the program's bss and stack, both found relative to pc.
 */
	.section .text.start, "ax", %progbits
	.syntax unified
	.arm
func_here test_start
	adr	r0, offsets
	ldmia	r0, {r1, r2, r3}	/* link-time distances from "offsets" */
	add	sp, r0, r1		/* stack top */
	add	r2, r0, r2		/* bss start */
	add	r3, r0, r3		/* bss end */
	mov	r1, #0
1:	cmp	r2, r3
	strblo	r1, [r2], #1
	blo	1b
	bl	test_main
	/* SYS_EXIT_EXTENDED with the block {reason, status} on the stack. */
	sub	sp, sp, #8
	ldr	r2, =SEMIHOSTING_ADP_STOPPED_APPLICATION_EXIT
	str	r2, [sp]
	str	r0, [sp, #4]
	mov	r1, sp
	mov	r0, #SEMIHOSTING_SYS_EXIT_EXTENDED
	svc	#SEMIHOSTING_SVC_IMMEDIATE
2:	b	2b
	.ltorg
offsets:
	.word	test_stack_top - offsets
	.word	test_bss_start - offsets
	.word	test_bss_end - offsets
endfunc test_start
