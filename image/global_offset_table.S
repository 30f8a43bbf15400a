/*
 * global_offset_table: the first ten words of .data, each the link-time
 * address of one boot-program global (the image is linked at 0). The entry
 * code adds the load delta to every word before the decompressor runs; the
 * decompression code reaches these globals only through the table, so they
 * are the only absolute addresses that code ever follows.
 *
 * halt_with_error is referenced weakly: until the decompression code exists
 * its word holds 0.
 */
#include "lib/asm_macros.h"
#include "image/layout.h"

	.weak halt_with_error

	.macro got_word index, target
	.org global_offset_table + (\index) * 4
	.word \target
	.endm

	.section .data.global_offset_table, "aw"
	.balign 4
object global_offset_table
	got_word GOT_PAYLOAD_END, kernel_payload_end
	got_word GOT_HEAP_NEXT, heap_next
	got_word GOT_PAYLOAD_START, kernel_payload
	got_word GOT_HEAP_LIVE_COUNT, heap_live_count
	got_word GOT_XZ_CRC32_TABLE, xz_crc32_table
	got_word GOT_HEAP_BOUND, heap_bound
	got_word GOT_HALT_WITH_ERROR, halt_with_error
	got_word GOT_DECOMPRESS_DEST, decompress_dest
	got_word GOT_MACHINE_TYPE, machine_type
	got_word GOT_HEAP_START, heap_start
	.org global_offset_table + GOT_WORD_COUNT * 4
endobject global_offset_table
object global_offset_table_end
endobject global_offset_table_end
