/*
 * The three cache and MMU entry points, the lookup of the running processor
 * by its main ID register, and cpu_cache_table, which names the routines of
 * each processor family.
 */
#include "cache/asm_macros.h"
#include "cache/cache_ops.h"

	.syntax unified
	.arm

/*
 * enable_caches_and_mmu: switch the caches (and the MMU or protection unit)
 * on as the running processor's row says.
 * In: r4 = kernel address K, CACHE_ENABLE_PENDING clear; lr = return address.
 * Out: on MMU rows a one-to-one translation table below K and the MMU,
 *      instruction and data caches on.
 * Clobbers: r0-r3, r6, r9-r12, flags. Keeps r4, r5, r7, r8, sp; no stack.
 */
func enable_caches_and_mmu, .text.boot.20
	mov	r3, #CPU_CACHE_ON_SLOT
	b	dispatch_cache_op
endfunc enable_caches_and_mmu

/*
 * dispatch_cache_op: find the first row of cpu_cache_table whose masked value
 * equals the MIDR and execute the slot at offset r3 of that row. Entered by a
 * plain branch; the slot's routine returns straight to lr.
 * In: r3 = slot offset (CPU_CACHE_ON_SLOT, _OFF_SLOT or _FLUSH_SLOT); r0, r4,
 *     r11 and lr are handed on untouched.
 * Out (to the routine): r9 = MIDR, r12 = matching row; r1, r2 scratch.
 * Clobbers: r1, r2, r9, r12, flags. The last row matches every MIDR, so the
 * walk always ends.
 */
func dispatch_cache_op, .text.boot.30
	adr	r12, cpu_cache_table
	mrc	CP15_MIDR(r9)
1:	ldmia	r12, {r1, r2}			@ value, mask
	eor	r1, r1, r9
	tst	r1, r2
	addeq	pc, r12, r3			@ execute the row's slot
	add	r12, r12, #CPU_CACHE_ROW_SIZE
	b	1b
endfunc dispatch_cache_op

/* One slot: a branch to the named routine, or "return" for nothing to do. */
.macro cache_slot routine
	.ifc \routine,return
	mov	pc, lr
	.else
	b	\routine
	.endif
.endm

/* One row of cpu_cache_table, its layout checked as it is emitted. */
.macro cpu_cache_row value, mask, on, off, flush
.Lrow\@:
	.word	\value
	.word	\mask
.Lon\@:
	cache_slot \on
.Loff\@:
	cache_slot \off
.Lflush\@:
	cache_slot \flush
	.if (.Lon\@ - .Lrow\@) != CPU_CACHE_ON_SLOT
	.error "cpu_cache_table: on slot misplaced"
	.endif
	.if (.Loff\@ - .Lrow\@) != CPU_CACHE_OFF_SLOT
	.error "cpu_cache_table: off slot misplaced"
	.endif
	.if (.Lflush\@ - .Lrow\@) != CPU_CACHE_FLUSH_SLOT
	.error "cpu_cache_table: flush slot misplaced"
	.endif
	.if (. - .Lrow\@) != CPU_CACHE_ROW_SIZE
	.error "cpu_cache_table: row size"
	.endif
.endm

/*
 * cpu_cache_table: directly after dispatch_cache_op, in the same section. The
 * first matching row wins, so specific rows stand before the broad ones that
 * also match them. MIDR fields: implementer 31:24, variant 23:20,
 * architecture 19:16, part 15:4, revision 3:0; pre-ARM7 IDs have 0 in bits
 * 15:12, ARM7-class IDs 7.
 */
	.type	cpu_cache_table, %object
	.global	cpu_cache_table
	.hidden	cpu_cache_table
cpu_cache_table:
	/* ARM, pre-ARM7 ID layout */
	cpu_cache_row 0x41000000, 0xFF00F000, return, return, return
	/* ARM7 parts 0x700-0x71F */
	cpu_cache_row 0x41007000, 0xFFF8FE00, return, return, return
	/* ARM720T */
	cpu_cache_row 0x41807200, 0xFFFFFF00, mmu4_enable, mmu4_disable, return
	/* ARM parts 0x740-0x74F: protection unit, older cache operations */
	cpu_cache_row 0x41007400, 0xFF00FF00, mpu3_enable, mpu3_disable, mpu3_flush
	/* ARM parts 0x940-0x94F: protection unit */
	cpu_cache_row 0x41009400, 0xFF00FF00, mpu4_enable, mpu4_disable, mpu4_flush
	/* ARM926EJ-S */
	cpu_cache_row 0x41069260, 0xFF0FFFF0, mmu4_enable, mmu4_disable, test_clean_flush
	/* ARM7-class IDs of any implementer */
	cpu_cache_row 0x00007000, 0x0000F000, return, return, return
	/* StrongARM SA-110, SA-1100 */
	cpu_cache_row 0x4401A100, 0xFFFFFFE0, mmu4_enable, mmu4_disable, mmu4_flush
	/* StrongARM SA-1110 */
	cpu_cache_row 0x6901B110, 0xFFFFFFF0, mmu4_enable, mmu4_disable, mmu4_flush
	/* Marvell, variant 0, architecture 5, parts 0x690-0x69F */
	cpu_cache_row 0x56056900, 0xFFFFFF00, mmu4_enable, mmu4_disable, mmu4_flush
	/* Marvell, variant 1, architecture 5, parts 0x800-0x8FF */
	cpu_cache_row 0x56158000, 0xFFFFF000, mmu4_enable, mmu4_disable, test_clean_flush
	/* Marvell, architecture 5 */
	cpu_cache_row 0x56050000, 0xFF0F0000, mmu4_enable, mmu4_disable, test_clean_flush
	/* FA526 */
	cpu_cache_row 0x66015261, 0xFF01FFF1, fa526_enable, mmu4_disable, fa526_flush
	/* architecture 2: ARMv4T */
	cpu_cache_row 0x00020000, 0x000F0000, mmu4_enable, mmu4_disable, mmu4_flush
	/* architecture 5: ARMv5TE */
	cpu_cache_row 0x00050000, 0x000F0000, mmu4_enable, mmu4_disable, mmu4_flush
	/* architecture 6: ARMv5TEJ */
	cpu_cache_row 0x00060000, 0x000F0000, mmu4_enable, mmu4_disable, test_clean_flush
	/* architecture 7 (ARMv6), parts 0xB00-0xBFF: ARM11 */
	cpu_cache_row 0x0007B000, 0x000FF000, mmu6_enable, mmu4_disable, mmu6_flush
	/* CPUID identification scheme: ARMv7 and later, some ARMv6 */
	cpu_cache_row 0x000F0000, 0x000F0000, mmu7_enable, mmu7_disable, mmu7_flush
	/* everything else: no cache or MMU work */
	cpu_cache_row 0x00000000, 0x00000000, return, return, return
	.if (. - cpu_cache_table) != CPU_CACHE_ROW_COUNT * CPU_CACHE_ROW_SIZE
	.error "cpu_cache_table: row count"
	.endif
	.size	cpu_cache_table, . - cpu_cache_table

/*
 * disable_caches_and_mmu: switch the MMU or protection unit and the data
 * cache off as the row says; writes nothing back (run clean_and_flush_caches
 * first). The instruction-cache enable bit keeps its value.
 * In: lr = return address.
 * Clobbers: r0-r3, r9, r12, flags. Keeps r4-r8, r10, r11, sp; no stack.
 */
func disable_caches_and_mmu, .text.boot.31
	mov	r3, #CPU_CACHE_OFF_SLOT
	b	dispatch_cache_op
endfunc disable_caches_and_mmu

/*
 * clean_and_flush_caches: write the data cache back and invalidate the data
 * and instruction caches as the row says; with CACHE_ENABLE_PENDING set in r4
 * the data-cache work is left out.
 * In: r0 = range start, r1 = range end (exclusive), r4 = K with the flag.
 * Out: the range end travels to the routine in r11.
 * Clobbers: r0-r3, r9-r12, flags. Keeps r4-r8, sp; no stack.
 */
func clean_and_flush_caches, .text.boot.33
	mov	r11, r1				@ the lookup overwrites r1
	mov	r3, #CPU_CACHE_FLUSH_SLOT
	b	dispatch_cache_op
endfunc clean_and_flush_caches
