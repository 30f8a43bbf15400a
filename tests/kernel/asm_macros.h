/*
 * Framing of the test kernel's assembly routines: every routine gets its own
 * section, a function type and a size.
 */
#ifndef TESTS_KERNEL_ASM_MACROS_H
#define TESTS_KERNEL_ASM_MACROS_H

#ifdef __ASSEMBLER__
/* clang-format off */
.macro func name, section=.text
	.section \section\().\name, "ax", %progbits
	.global \name
	.hidden \name
	.type \name, %function
	.balign 4
\name:
.endm

/* Frames a routine in the current section (code that must stay next to
 * what it reaches with adr). */
.macro func_here name
	.global \name
	.hidden \name
	.type \name, %function
	.balign 4
\name:
.endm

.macro endfunc name
	.size \name, . - \name
.endm
/* clang-format on */
#endif

#endif
