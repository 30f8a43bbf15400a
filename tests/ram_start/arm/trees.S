/*
 * The device trees of the bare-metal RAM-start test, compiled by dtc at build
 * time into this folder's build directory (found through the assembler's
 * include path). Each starts on an 8-byte boundary, as trees must.
 */
	.macro tree name, path
	.section .rodata.\name, "a", %progbits
	.balign 8
	.global \name
	.type \name, %object
\name:
	.incbin "\path"
	.size \name, . - \name
	.endm

	tree one_bank, one_bank.dtb
	tree two_nodes, two_nodes.dtb
	tree wide, wide.dtb
	tree usable, usable.dtb
	tree zero_cells, zero_cells.dtb
	tree top, top.dtb
