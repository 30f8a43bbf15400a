/*
 * The boot program's globals in bss, from image_end on (the linker script
 * puts this section first in .bss). The entry code clears bss before the
 * decompressor runs; on the UEFI path the firmware has zeroed it too, as part
 * of .data's virtual size. The decompression code reaches every word here
 * through global_offset_table, never directly.
 */
#include "lib/asm_macros.h"

	.section .bss.boot_globals, "aw", %nobits
	.balign 4
bss_boot_globals:

	.macro bss_word name, offset, size
	.org bss_boot_globals + (\offset)
object \name
	.space \size
endobject \name
	.endm

	bss_word heap_bound, 0x000, 4       /* end of the heap */
	bss_word heap_start, 0x004, 4       /* start of the heap */
	bss_word decompress_dest, 0x008, 4  /* the driver's output address */
	bss_word machine_type, 0x00C, 4     /* the driver's machine type */
	bss_word xz_crc32_table, 0x010, 1024 /* 256 words */
	bss_word heap_live_count, 0x410, 4  /* allocations not yet freed */
	bss_word heap_next, 0x414, 4        /* next free heap byte */
