/*
 * Stand-in for the entry code while the tree has none: an image built
 * without it starts, masks nothing and spins. It comes from an archive, so
 * the link takes it only when no object defines boot_entry.
 */
#include "lib/asm_macros.h"

	.section .text.boot.00.placeholder_boot_entry, "ax", %progbits
	.arm
	.balign 4

/*
 * boot_entry (stand-in): never returns.
 * Inputs: none read. Clobbers: nothing. Uses no stack and no memory.
 */
func_here boot_entry
1:	b 1b
endfunc boot_entry
