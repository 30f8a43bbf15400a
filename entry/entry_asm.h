/*
 * Shared by the entry code's assembly files: routine framing, processor-mode
 * constants, the layout of entry_literals and the hypervisor-call numbers.
 *
 * Every routine of the entry code lives in its own input section
 * .text.boot.<NN>.<name>; the link layout places these sections first in
 * .text, sorted by name, so NN fixes the order of the routines in the image:
 *   00-05  entry steps and entry_literals, 06-10 the HYP-mode stub,
 *   40-43  handover vectors, jump_to_kernel, hyp_jump_to_kernel and
 *          reenter_from_uefi_stub, directly after the cache code's stretch.
 */
#ifndef ENTRY_ENTRY_ASM_H
#define ENTRY_ENTRY_ASM_H

#include "cache/cache_ops.h" /* CACHE_ENABLE_PENDING */
#include "cache/cp15.h"
#include "image/layout.h"

/* Program status register fields. */
#define PSR_MODE_MASK 0x1F
#define PSR_MODE_USR_BITS 0x03 /* mode bits 1:0 are both clear only in user mode */
#define PSR_MODE_SVC 0x13
#define PSR_MODE_HYP 0x1A
#define PSR_F_BIT 0x40
#define PSR_I_BIT 0x80
#define PSR_A_BIT 0x100

/* Semihosting: the ARM-state trap and the "enter SVC mode" operation. */
#define SEMIHOSTING_SVC_NUMBER 0x123456
#define SEMIHOSTING_ENTER_SVC 0x17

/* The first guess of the RAM start: the running address on a 128 MiB boundary. */
#define RAM_BASE_MASK 0xF8000000

/* The overlap test's clearance above the stack's top: heap and translation table. */
#define OVERLAP_CLEARANCE (DECOMPRESSOR_HEAP_SIZE + TRANSLATION_TABLE_SIZE)
/* Where the relocated copy goes: (kernel end + 0x900) rounded down to 256 bytes. */
#define RELOCATION_GAP 0x900
#define RELOCATION_DEST_ALIGN_MASK 0xFF
/* The copy moves eight words (32 bytes) per step, from a 32-byte boundary. */
#define RELOCATION_BLOCK_MASK 0x1F

/* Early cache decision: the limit Q lies this far above the end of bss
 * (1 MiB + the translation table, less 8 bytes). */
#define EARLY_CACHE_LIMIT_ABOVE_BSS (0x100000 + TRANSLATION_TABLE_SIZE - 8)

/*
 * entry_literals: nine link-time words that give the layout to the
 * position-independent entry code. Byte offsets of the words:
 */
#define LIT_SELF 0           /* its own link address: run address - this = load delta */
#define LIT_BSS_START 4      /* link address of bss */
#define LIT_BSS_END 8        /* link address of the end of bss */
#define LIT_GOT_START 12     /* link address of global_offset_table */
#define LIT_GOT_END 16       /* link address of its end */
#define LIT_STACK_TOP 20     /* top of decompressor_stack, relative to this word */
#define LIT_IMAGE_END 24     /* end of the loaded image, relative to LIT_STACK_TOP's word */
#define LIT_CACHE_LIMIT 28   /* early-cache limit Q, relative to LIT_STACK_TOP's word */
#define LIT_SIZE_WORD 32     /* uncompressed_size_word, relative to this word */
#define LIT_WORD_COUNT 9

/* Hypervisor calls: HVC #0 from SVC mode, r0 = number, r1 = argument. */
#define HYP_CALL_SET_VECTORS 0 /* HVBAR = r1; r0 = 0 */
#define HYP_CALL_JUMP 1        /* continue at r1 in HYP mode (bit 0: Thumb) */
#define HYP_CALL_FAILED 0x0BADCA11

#ifdef __ASSEMBLER__
#include "lib/asm_macros.h"

/* clang-format off */

/* The instruction set of this tree, to return to after a block that needs
 * the virtualization extensions. */
#if defined(__ARM_ARCH_7A__)
#define ENTRY_TREE_ARCH armv7-a
#elif defined(__ARM_ARCH_5TE__)
#define ENTRY_TREE_ARCH armv5te
#elif defined(__ARM_ARCH_4__)
#define ENTRY_TREE_ARCH armv4
#else
#error "unknown instruction set for the entry code"
#endif

/* Instructions of the virtualization extensions (hvc, eret, isb, the banked
 * HYP registers) assemble only between virt_begin and virt_end; the code
 * there runs only after a mode check has found HYP mode. */
	.macro virt_begin
	.arch armv7-a
	.arch_extension virt
	.endm

	.macro virt_end
	.arch ENTRY_TREE_ARCH
	.object_arch ENTRY_TREE_ARCH
	.endm

/* load_unaligned_word DST, ADDR, TMP: DST = the little-endian word at ADDR,
 * read one byte at a time (ADDR has no alignment). ADDR is kept. */
	.macro load_unaligned_word dst, addr, tmp
	ldrb	\dst, [\addr]
	ldrb	\tmp, [\addr, #1]
	orr	\dst, \dst, \tmp, lsl #8
	ldrb	\tmp, [\addr, #2]
	orr	\dst, \dst, \tmp, lsl #16
	ldrb	\tmp, [\addr, #3]
	orr	\dst, \dst, \tmp, lsl #24
	.endm

/* clang-format on */
#endif

#endif
