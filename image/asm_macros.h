/*
 * Framing macros for the assembly files of image/: each routine or data
 * object gets its symbol type and size, so that the ELF beside every image
 * shows where it lies and how long it is.
 */
#ifndef IMAGE_ASM_MACROS_H
#define IMAGE_ASM_MACROS_H

#ifdef __ASSEMBLER__
/* clang-format off */
	.macro image_func name
	.global \name
	.hidden \name
	.type \name, %function
\name:
	.endm

	.macro image_endfunc name
	.size \name, . - \name
	.endm

	.macro image_object name
	.global \name
	.hidden \name
	.type \name, %object
\name:
	.endm

	.macro image_endobject name
	.size \name, . - \name
	.endm
/* clang-format on */
#endif

#endif
