/*
 * Framing of the assembly routines of cache/. Every routine gets its own input
 * section .text.boot.<NN>.<name>; the image places these sections first in
 * .text, sorted by name, so NN fixes the order of the code stretch:
 *   20-29  switch-on side (enable_caches_and_mmu, the on routines, the
 *          identity-map builder and the MMU switch-on block)
 *   30-34  the stretch that the re-entry path cleans: dispatcher and table,
 *          disable_caches_and_mmu, off routines, clean_and_flush_caches,
 *          flush routines
 */
#ifndef CACHE_ASM_MACROS_H
#define CACHE_ASM_MACROS_H

#include "cache/cp15.h"

/* Every symbol is hidden, as in the C++ code: position-independent and
 * reached PC-relatively. */
.macro func name, order
	.section .text.boot.\order\().\name, "ax", %progbits
	.global \name
	.hidden \name
	.type \name, %function
	.p2align 2
\name:
.endm

.macro endfunc name
	.size \name, . - \name
.endm

/* Return to lr; ARMv4 cores have no bx, so every return is a move to pc. */
.macro ret_lr cond
	mov\cond pc, lr
.endm

/* The ARMv7 instruction barrier, as an encoding so that the older trees
 * assemble it; reached only on ARMv7-class cores. */
.macro isb_sy
	.inst ARM_ISB_SY_ENCODING
.endm

#endif
