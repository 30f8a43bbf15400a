/*
 * Start-up and register-contract harness of the bare-metal cache test. Loaded
 * anywhere (position independent), entered in ARM state in SVC mode.
 */
#include "cache/cp15.h"
#include "cache/cache_geometry.h"

	.syntax unified
	.arm

#define SEMIHOSTING_SVC 0x123456
#define SYS_EXIT_EXTENDED 0x20
#define ADP_STOPPED_APPLICATION_EXIT 0x20026

	.section .text.start, "ax", %progbits
	.global	_start
	.type	_start, %function
_start:
	adr	r0, start_offsets
	ldr	r1, [r0]
	add	r1, r1, r0			@ bss start
	ldr	r2, [r0, #4]
	add	r2, r2, r0			@ bss end
	mov	r3, #0
1:	cmp	r1, r2
	strlo	r3, [r1], #4
	blo	1b
	ldr	r1, [r0, #8]
	add	sp, r1, r0			@ stack top
	adr	r0, _start			@ load address
	bl	cache_test_main
	mov	r1, r0
	bl	semihosting_exit
2:	b	2b
	.size	_start, . - _start

start_offsets:
	.word	test_bss_start - start_offsets
	.word	test_bss_end - start_offsets
	.word	test_stack_top - start_offsets

	.text
/*
 * uint32_t semihosting_call(uint32_t operation, const void* argument)
 * Keeps lr across the trap (a trap taken as an SVC exception overwrites it).
 */
	.global	semihosting_call
	.hidden	semihosting_call
	.type	semihosting_call, %function
semihosting_call:
	push	{r4, lr}
	svc	SEMIHOSTING_SVC
	pop	{r4, pc}
	.size	semihosting_call, . - semihosting_call

/* void semihosting_exit(uint32_t, uint32_t status): ends the emulator. */
	.global	semihosting_exit
	.hidden	semihosting_exit
	.type	semihosting_exit, %function
semihosting_exit:
	push	{r1}
	ldr	r0, =ADP_STOPPED_APPLICATION_EXIT
	push	{r0}
	mov	r1, sp
	mov	r0, #SYS_EXIT_EXTENDED
	svc	SEMIHOSTING_SVC
3:	b	3b
	.size	semihosting_exit, . - semihosting_exit

/*
 * uint32_t cache_call(void (*entry)(), uint32_t r4_value, uint32_t r0_value,
 *                     uint32_t r1_value, uint32_t left[2])
 * Calls one cache entry point with r4, r0 and r1 as given and every other
 * register it must keep set to a known value; returns a mask with bit n set
 * when rn (n = 4..11, 13 for sp) differs afterwards, and stores r0 and r11 as
 * the routine left them in left[0] and left[1].
 */
	.global	cache_call
	.hidden	cache_call
	.type	cache_call, %function
cache_call:
	push	{r4-r11, lr}
	push	{r1}				@ r4's value, for the comparison
	mov	r12, r0
	mov	r4, r1
	mov	r0, r2
	mov	r1, r3
	mov	r5, sp
	ldr	r6, =0x66666666
	ldr	r7, =0x77777777
	ldr	r8, =0x88888888
	ldr	r9, =0x99999999
	ldr	r10, =0xAAAAAAAA
	ldr	r11, =0xBBBBBBBB
	mov	lr, pc
	mov	pc, r12
	cmp	sp, r5
	movne	sp, r5
	mov	r12, #0
	orrne	r12, r12, #1 << 13
	ldr	r1, [sp, #40]			@ left: above the ten words pushed
	str	r0, [r1]
	str	r11, [r1, #4]
	mov	r0, r12
	ldr	r1, [sp]
	cmp	r4, r1
	orrne	r0, r0, #1 << 4
	ldr	r1, =0x66666666
	cmp	r6, r1
	orrne	r0, r0, #1 << 6
	ldr	r1, =0x77777777
	cmp	r7, r1
	orrne	r0, r0, #1 << 7
	ldr	r1, =0x88888888
	cmp	r8, r1
	orrne	r0, r0, #1 << 8
	ldr	r1, =0x99999999
	cmp	r9, r1
	orrne	r0, r0, #1 << 9
	ldr	r1, =0xAAAAAAAA
	cmp	r10, r1
	orrne	r0, r0, #1 << 10
	ldr	r1, =0xBBBBBBBB
	cmp	r11, r1
	orrne	r0, r0, #1 << 11
	add	sp, sp, #4
	pop	{r4-r11, pc}
	.ltorg
	.size	cache_call, . - cache_call

/* uint32_t dcache_min_line_of(uint32_t ctr): the line that mmu7_flush walks with. */
	.global	dcache_min_line_of
	.hidden	dcache_min_line_of
	.type	dcache_min_line_of, %function
dcache_min_line_of:
	mov	r1, r0
	dcache_min_line r0, r1, r2
	mov	pc, lr
	.size	dcache_min_line_of, . - dcache_min_line_of

/*
 * uint32_t dcache_walk_of(uint32_t start, uint32_t end, uint32_t line,
 *                         uint32_t seen[2])
 * Runs the line walk of mmu7_flush over [start, end) with a recorder in place
 * of the clean: returns the number of lines visited, seen[0] = the first
 * line, seen[1] = the last.
 */
.macro record_line
	cmp	r4, #0
	streq	r0, [r5]
	str	r0, [r5, #4]
	add	r4, r4, #1
.endm

	.global	dcache_walk_of
	.hidden	dcache_walk_of
	.type	dcache_walk_of, %function
dcache_walk_of:
	push	{r4, r5, r6, lr}
	mov	r4, #0
	mov	r5, r3
	dcache_line_walk r0, r1, r2, r12, record_line
	mov	r0, r4
	pop	{r4, r5, r6, pc}
	.size	dcache_walk_of, . - dcache_walk_of

/*
 * uint32_t displacement_of(uint32_t ctr, uint32_t midr, uint32_t* stride)
 * The region mmu4_flush reads for these register values: returns its length
 * and stores the stride.
 */
	.global	displacement_of
	.hidden	displacement_of
	.type	displacement_of, %function
displacement_of:
	push	{r4, r5, r6, lr}
	mov	r6, r2
	displacement_geometry r4, r5, r0, r1, r3
	str	r5, [r6]
	mov	r0, r4
	pop	{r4, r5, r6, pc}
	.size	displacement_of, . - displacement_of

/*
 * uint32_t dcache_index_walk_of(uint32_t seen[3])
 * Runs the by-index walk of mpu4_flush with a recorder in place of the clean:
 * returns the number of operations, seen[0] = the first operand, seen[1] =
 * the last, seen[2] = the sum of all operands.
 */
.macro record_index
	cmp	r4, #0
	streq	r3, [r5]
	str	r3, [r5, #4]
	add	r6, r6, r3
	add	r4, r4, #1
.endm

	.global	dcache_index_walk_of
	.hidden	dcache_index_walk_of
	.type	dcache_index_walk_of, %function
dcache_index_walk_of:
	push	{r4, r5, r6, lr}
	mov	r4, #0
	mov	r5, r0
	mov	r6, #0
	dcache_index_walk r3, r1, record_index
	str	r6, [r5, #8]
	mov	r0, r4
	pop	{r4, r5, r6, pc}
	.size	dcache_index_walk_of, . - dcache_index_walk_of

	.section .bss.test_stack, "aw", %nobits
	.p2align 4
test_stack:
	.space	0x4000
test_stack_top:
