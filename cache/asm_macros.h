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
#include "lib/asm_macros.h"

/* The ARMv7 instruction barrier, as an encoding so that the older trees
 * assemble it; reached only on ARMv7-class cores. */
.macro isb_sy
	.inst ARM_ISB_SY_ENCODING
.endm

#endif
