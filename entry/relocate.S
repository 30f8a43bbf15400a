/*
 * Self-relocation: when the decompressed kernel would overwrite the running
 * image, its data, stack, heap or translation table, the image copies itself
 * to just above the kernel's end and restarts there.
 */
#include "entry/entry_asm.h"

	.syntax unified
	.arm

/*
 * relocate_if_overlapping: the overlap test and, when needed, the copy.
 * In: r4 = K (+ CACHE_ENABLE_PENDING), r7, r8 as the flow keeps them;
 *     SPSR = the parked entry CPSR.
 * Out: sp = top of the running image's decompressor_stack; continues in
 *      fixup_got_and_clear_bss when the kernel [K, K + size) stays clear of
 *      everything still needed; otherwise copies the image from this
 *      routine's 32-byte boundary to the end of the loaded data to
 *      D = (K + size + 0x900) rounded down to 256 bytes, cleans the copy from
 *      the data cache and runs this routine again in the copy (whose test
 *      then passes: the copy lies above the kernel's end).
 * Clobbers: r0-r3, r5, r6, r9-r12, lr, flags. Keeps r4, r7, r8.
 * While it runs: r5 = start C of the copied range, r6 = end of the loaded
 * image, then the source pointer, then the relocation offset D - C;
 * r9 = the uncompressed size, then D, then the destination pointer.
 */
func relocate_if_overlapping, .text.boot.02
	ldr	r0, 8f
1:	add	r0, pc, r0			@ entry_literals' stack-top word
	ldr	r1, [r0]
	add	sp, r0, r1			@ top of decompressor_stack
	ldr	r6, [r0, #(LIT_IMAGE_END - LIT_STACK_TOP)]
	add	r6, r0, r6			@ end of the loaded image
	add	r0, r0, #(LIT_SIZE_WORD - LIT_STACK_TOP)
	ldr	r1, [r0]
	add	r0, r0, r1			@ uncompressed_size_word
	load_unaligned_word r9, r0, r1

	/* No copy when the kernel and its table lie above the heap, or when
	 * the kernel ends below every byte that is still needed. */
	bic	r1, r4, #CACHE_ENABLE_PENDING	@ K
	add	r0, sp, #OVERLAP_CLEARANCE
	cmp	r1, r0
	bhs	fixup_got_and_clear_bss
	add	r2, r1, r9			@ kernel end
	ldr	r3, 9f
2:	add	r3, pc, r3			@ fixup_got_and_clear_bss
	cmp	r2, r3
	bls	fixup_got_and_clear_bss

	add	r2, r2, #RELOCATION_GAP
	bic	r9, r2, #RELOCATION_DEST_ALIGN_MASK	@ D
	adr	r5, relocate_if_overlapping
	bic	r5, r5, #RELOCATION_BLOCK_MASK	@ C

	/* Started in HYP mode: name the copy's HYP vectors before the old ones
	 * can be overwritten. */
	mrs	r0, spsr
	and	r0, r0, #PSR_MODE_MASK
	teq	r0, #PSR_MODE_HYP
	bne	3f
	ldr	r0, 7f
4:	add	r0, pc, r0			@ hyp_mode_vectors
	sub	r0, r0, r5
	add	r0, r0, r9
	bl	set_hyp_vector_base

	/* Copy [C, C + N) to [D, D + N), N = (end - C) rounded up to 32, from
	 * the top down: D lies above C, so an overlap is safe this way. */
3:	sub	r6, r6, r5
	add	r6, r6, #RELOCATION_BLOCK_MASK
	bic	r6, r6, #RELOCATION_BLOCK_MASK	@ N
	add	r9, r9, r6			@ destination end
	add	r6, r6, r5			@ source end
5:	ldmdb	r6!, {r0-r3, r10-r12, lr}
	stmdb	r9!, {r0-r3, r10-r12, lr}
	cmp	r6, r5
	bhi	5b

	sub	r6, r9, r5			@ relocation offset D - C
	mov	r0, r9				@ the copy's image, bss and stack
	add	r1, sp, r6
	bl	clean_and_flush_caches		@ keeps r4-r8
	adr	r0, relocate_if_overlapping
	add	r0, r0, r6
	mov	pc, r0				@ restart in the copy
7:	.word	hyp_mode_vectors - (4b + 8)
8:	.word	entry_literals + LIT_STACK_TOP - (1b + 8)
9:	.word	fixup_got_and_clear_bss - (2b + 8)
endfunc relocate_if_overlapping
