/*
 * The entry steps of the boot program on the boot-loader road: processor
 * mode, the RAM start and the kernel's address with the early cache decision,
 * the global-pointer fix-up with bss clearing, and the decompression with the
 * handover; entry_literals gives them the link layout.
 *
 * The steps keep their state in registers and jump from one to the next:
 *   r4  kernel execution address K; bit 0 = CACHE_ENABLE_PENDING
 *   r7  machine type for the kernel
 *   r8  boot data (device tree or tag list) for the kernel
 *   sp  top of decompressor_stack of the running image
 *   SPSR the CPSR at entry (only its mode field is read later, to tell
 *        whether the image was started in HYP mode)
 * Only verify_ram_start and decompress_payload use the stack.
 */
#include "entry/entry_asm.h"

	.syntax unified
	.arm

/*
 * boot_entry: reached from the branch at image offset 0x20 when a boot loader
 * jumps to the image's first byte.
 * In: r1 = machine type, r2 = boot data; any mode (user mode included), MMU
 *     off; r0 is not read.
 * Out: SVC mode with IRQ and FIQ masked (and asynchronous aborts, when
 *      started in HYP mode), SPSR = the entry CPSR, r7 = machine type,
 *      r8 = boot data; continues in find_kernel_address.
 * Clobbers: r0-r4, r9, flags. No stack.
 */
func boot_entry, .text.boot.00
	mrs	r9, cpsr
	bl	prepare_hyp_mode		@ only acts in HYP mode; keeps r0-r3, r9
	mov	r7, r1				@ after the stub: it may use r7
	mov	r8, r2

	tst	r9, #PSR_MODE_USR_BITS
	bne	1f
	mov	r0, #SEMIHOSTING_ENTER_SVC	@ user mode: ask the debugger for SVC
	svc	#SEMIHOSTING_SVC_NUMBER
1:	mrs	r1, cpsr
	bic	r0, r1, #PSR_MODE_MASK
	orr	r0, r0, #(PSR_MODE_SVC | PSR_I_BIT | PSR_F_BIT)
	and	r1, r1, #PSR_MODE_MASK
	teq	r1, #PSR_MODE_HYP
	msrne	cpsr_c, r0			@ control byte only: the A mask stays
	bne	2f

	/* HYP mode: leave it by an exception return into SVC mode. */
	orr	r0, r0, #PSR_A_BIT
	adr	r1, 2f
	virt_begin
	msr	spsr_cxsf, r0			@ SPSR_hyp
	msr	elr_hyp, r1
	eret
	virt_end

2:	msr	spsr_cxsf, r9			@ park the entry CPSR in SPSR_svc
	b	find_kernel_address
endfunc boot_entry

/*
 * find_kernel_address: the RAM start, the kernel's address and the early
 * cache decision.
 * In: r8 = boot data; SVC mode.
 * Out: sp = top of decompressor_stack; r4 = K = RAM start + 0x8000, with
 *      CACHE_ENABLE_PENDING set when the translation table below K could fall
 *      on the running image (the caches then go on after bss clearing), else
 *      the caches and MMU are on; continues in relocate_if_overlapping.
 * Clobbers: r0-r3, r6, r9-r12, lr, flags. Keeps r7, r8.
 */
func find_kernel_address, .text.boot.01
	mov	r0, pc
	and	r0, r0, #RAM_BASE_MASK		@ guess: the 128 MiB boundary below
	ldr	r2, 8f
3:	add	r2, pc, r2			@ entry_literals' stack-top word
	ldr	r1, [r2]
	add	sp, r2, r1
	mov	r1, r8
	bl	verify_ram_start		@ AAPCS; uses no global word
	add	r4, r0, #KERNEL_ENTRY_OFFSET

	/* The table goes at K - 16 KiB. At or below this code it can only hit
	 * steps that have run; at or above Q it lies beyond the heap. */
	ldr	r2, 9f
4:	add	r2, pc, r2
	ldr	r1, [r2, #(LIT_CACHE_LIMIT - LIT_STACK_TOP)]
	add	r1, r2, r1			@ Q
	cmp	r4, pc				@ K <= P: on now
	bls	5f
	cmp	r4, r1				@ K >= Q: on now
	bhs	5f
	orr	r4, r4, #CACHE_ENABLE_PENDING
	b	relocate_if_overlapping
5:	bl	enable_caches_and_mmu
	b	relocate_if_overlapping
8:	.word	entry_literals + LIT_STACK_TOP - (3b + 8)
9:	.word	entry_literals + LIT_STACK_TOP - (4b + 8)
endfunc find_kernel_address

/*
 * fixup_got_and_clear_bss: add the load delta to the ten words of
 * global_offset_table and clear bss. Also the join point of the UEFI road.
 * In: r4, r7, r8, sp as the flow keeps them.
 * Out: global_offset_table holds run addresses, bss is zero; continues in
 *      decompress_and_hand_over.
 * Clobbers: r0-r3, r10, flags. Writes nothing at or beyond the end of bss
 * (the link layout keeps bss word-aligned at both ends).
 */
func fixup_got_and_clear_bss, .text.boot.03
	ldr	r0, 8f
1:	add	r0, pc, r0			@ run address of entry_literals
	ldr	r1, [r0, #LIT_SELF]
	sub	r1, r0, r1			@ load delta
	ldr	r2, [r0, #LIT_GOT_START]
	ldr	r3, [r0, #LIT_GOT_END]
	add	r2, r2, r1
	add	r3, r3, r1
	teq	r1, #0
	beq	3f
2:	ldr	r10, [r2]
	add	r10, r10, r1
	str	r10, [r2], #4
	cmp	r2, r3
	blo	2b

3:	ldr	r2, [r0, #LIT_BSS_START]
	ldr	r3, [r0, #LIT_BSS_END]
	add	r2, r2, r1
	add	r3, r3, r1
	mov	r10, #0
4:	cmp	r2, r3
	strlo	r10, [r2], #4
	blo	4b
	b	decompress_and_hand_over
8:	.word	entry_literals - (1b + 8)
endfunc fixup_got_and_clear_bss

/*
 * decompress_and_hand_over: caches on if still pending, decompress the
 * payload to K, clean the kernel from the data cache, caches and MMU off,
 * and enter the kernel (through a hypervisor call when the parked CPSR says
 * HYP mode). Never returns.
 * In: r4 = K (+ CACHE_ENABLE_PENDING), r7 = machine type, r8 = boot data,
 *     sp = top of decompressor_stack; SPSR = the parked CPSR.
 */
func decompress_and_hand_over, .text.boot.04
	tst	r4, #CACHE_ENABLE_PENDING
	beq	1f
	bic	r4, r4, #CACHE_ENABLE_PENDING
	bl	enable_caches_and_mmu

1:	mov	r0, r4				@ output
	mov	r1, sp				@ heap: from the stack's top, 64 KiB
	add	r2, sp, #DECOMPRESSOR_HEAP_SIZE
	mov	r3, r7
	bl	decompress_payload		@ returns only on success

	ldr	r1, 8f
2:	add	r1, pc, r1			@ entry_literals' size-word word
	ldr	r0, [r1]
	add	r0, r1, r0			@ uncompressed_size_word
	load_unaligned_word r1, r0, r2
	mov	r0, r4
	add	r1, r4, r1
	bl	clean_and_flush_caches		@ [K, K + size)
	bl	disable_caches_and_mmu

	mrs	r0, spsr
	and	r0, r0, #PSR_MODE_MASK
	teq	r0, #PSR_MODE_HYP
	bne	jump_to_kernel

	/* Started in HYP mode: the first call moves HVBAR to the handover
	 * vectors (or, made in HYP mode, is already taken by them); the
	 * second is taken at their HYP-trap slot, which enters the kernel. */
	ldr	r0, 9f
3:	add	r0, pc, r0
	bl	set_hyp_vector_base
	virt_begin
	hvc	#0
	virt_end
4:	b	4b				@ a call that came back
8:	.word	entry_literals + LIT_SIZE_WORD - (2b + 8)
9:	.word	hyp_handover_vectors - (3b + 8)
endfunc decompress_and_hand_over

/*
 * entry_literals: the link layout for the position-independent entry code.
 * Addresses are link-time image offsets (words 0-4) or distances that the
 * code adds to a run address (words 5-8); see LIT_* in entry_asm.h.
 */
	.section .text.boot.05.entry_literals, "a", %progbits
	.balign 4
object entry_literals
	.word	entry_literals
	.word	bss_start
	.word	bss_end
	.word	global_offset_table
	.word	global_offset_table_end
.Lstack_top_word:
	.word	decompressor_stack_top - .Lstack_top_word
	.word	image_end - .Lstack_top_word
	.word	bss_end + EARLY_CACHE_LIMIT_ABOVE_BSS - .Lstack_top_word
	.word	uncompressed_size_word - .
	.if (. - entry_literals) != LIT_WORD_COUNT * 4
	.error "entry_literals: nine words"
	.endif
endobject entry_literals
