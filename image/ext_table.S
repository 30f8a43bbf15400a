/*
 * ext_table: seven words for boot loaders that place the image (the image
 * itself never reads them). The header's ext_table_offset points here; the
 * linker script puts this section first among the read-only data.
 * decompressed_bss_size is an absolute symbol given to the link with the
 * kernel (the memory the kernel uses beyond the end of its image).
 */
#include "lib/asm_macros.h"
#include "image/image_format.h"
#include "image/layout.h"

	.section .rodata.ext_table, "a"
	.balign 4
object ext_table
	.word EXT_TABLE_ENTRY_WORDS     /* length, this word and the tag included */
	.word EXT_TABLE_TAG
	.word uncompressed_size_word    /* image offset of the size word */
	.word decompressed_bss_size
	.word KERNEL_ENTRY_OFFSET       /* kernel_entry_offset */
	.word DECOMPRESSOR_HEAP_SIZE    /* decompressor_heap_size */
	.word 0                         /* end of the table */
endobject ext_table
	.if (. - ext_table) - EXT_TABLE_WORD_COUNT * 4
	.error "ext_table must be seven words"
	.endif
