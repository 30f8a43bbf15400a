/*
 * Link layout of the test kernel: one read-only block at 0 (header, code,
 * constant data), followed in the file by padding and the CRC word that the
 * build appends. tk_image_size (the whole file) is given with --defsym.
 *
 * The kernel must run at any address and must not write into itself: it has
 * no initialised data, no bss and no GOT, which the assertions check.
 */
OUTPUT_ARCH(arm)
ENTRY(tk_image_start)

SECTIONS
{
	. = 0;
	.text : {
		KEEP(*(.tk_header))
		*(.text .text.*)
		*(.rodata .rodata.*)
	}
	tk_code_end = .;

	.data : { *(.data .data.* .data.rel.ro .data.rel.ro.*) }
	.bss : { *(.bss .bss.* COMMON) }
	.got : { *(.got .got.* .got.plt) }

	/DISCARD/ : { *(.ARM.exidx* .ARM.extab* .comment .note.* .init_array* .fini_array*) }
}

ASSERT(tk_image_start == 0, "the header must be the first thing in the image")
ASSERT(SIZEOF(.data) == 0, "the test kernel must have no initialised data: it never writes into its image")
ASSERT(SIZEOF(.bss) == 0, "the test kernel must have no bss: its only memory is the stack after the image")
ASSERT(SIZEOF(.got) == 0, "the test kernel must reach everything PC-relatively")
ASSERT(tk_code_end <= tk_image_size - 4, "image size too small for the code and the CRC word")
ASSERT(tk_image_size % 4 == 0, "image size must be a multiple of 4")
