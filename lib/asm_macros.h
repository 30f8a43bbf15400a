/*
 * Framing of every assembly routine and data object: each gets its symbol
 * type, its size and hidden visibility (like the C++ code, everything is
 * position independent and reached PC-relatively), so that the ELF beside an
 * image shows where each piece lies and how long it is.
 *
 *   func NAME, SECTION   ARM-state routine NAME in its own section SECTION.NAME
 *                        (default .text); the boot program's ordered code
 *                        uses SECTION = .text.boot.NN, which the image's
 *                        linker script places first in .text, sorted by NN
 *   func_here NAME       routine NAME in the current section and instruction
 *                        set, for code that must stay next to what it
 *                        reaches with adr
 *   vectors NAME, SECTION  a vector table: as func, but 32-byte aligned,
 *                        because the vector base registers ignore the low
 *                        five bits
 *   object NAME          data object NAME in the current section
 *   endfunc / endobject  close them (record the size)
 *   ret_lr COND          return to lr; ARMv4 cores have no bx, so every
 *                        return is a move to pc
 */
#ifndef LIB_ASM_MACROS_H
#define LIB_ASM_MACROS_H

#ifdef __ASSEMBLER__
/* clang-format off */
	.macro symbol_start name, type
	.global \name
	.hidden \name
	.type \name, \type
\name:
	.endm

	.macro func name, section=.text
	.section \section\().\name, "ax", %progbits
	.arm
	.balign 4
	symbol_start \name, %function
	.endm

	.macro func_here name
	.balign 4
	symbol_start \name, %function
	.endm

	.macro vectors name, section=.text
	.section \section\().\name, "ax", %progbits
	.arm
	.balign 32
	symbol_start \name, %function
	.endm

	.macro endfunc name
	.size \name, . - \name
	.endm

	.macro object name
	symbol_start \name, %object
	.endm

	.macro endobject name
	.size \name, . - \name
	.endm

	.macro ret_lr cond
	mov\cond pc, lr
	.endm
/* clang-format on */
#endif

#endif
