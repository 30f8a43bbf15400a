/*
 * Test fixture: a stand-in UEFI entry that checks, under real firmware, what
 * the PE headers promise, and ends QEMU through semihosting with the result:
 *   42  all checks passed
 *   1   the image's first bytes at its load address are not "MZ"
 *   2   r1 is not an EFI system table (signature "IBI SYST")
 *   3   memory from image_end to the end of the heap is not zero-filled
 *   4   the last heap word does not hold what was written to it
 * The firmware maps the image where it likes; every address here is the
 * link-time offset of a symbol added to the load address, found
 * PC-relatively.
 */
#define PROBE_PASS 42
#define SEMIHOSTING_SYS_EXIT_EXTENDED 0x20
#define SEMIHOSTING_APPLICATION_EXIT 0x20026
#define EFI_SYSTEM_TABLE_SIGNATURE_LOW 0x20494249  /* "IBI " */
#define EFI_SYSTEM_TABLE_SIGNATURE_HIGH 0x54535953 /* "SYST" */

	.section .text.pe_probe, "ax", %progbits
	.arm
	.balign 4
	.global stub_entry
	.type stub_entry, %function
/*
 * stub_entry (probe): r0 = image handle, r1 = system table.
 * Never returns. Clobbers: r0-r7; uses 8 bytes of the firmware's stack.
 */
stub_entry:
	adr r7, probe_literals
	ldr r4, [r7, #0]
	add r4, r4, r7          /* r4: load address of the image */
	ldr r5, [r7, #4]
	add r5, r5, r7          /* r5: run address of image_end */
	ldr r6, [r7, #8]
	add r6, r6, r7          /* r6: run address of the heap's end */

	mov r0, #1
	ldrb r2, [r4, #0]
	cmp r2, #'M'
	bne probe_exit
	ldrb r2, [r4, #1]
	cmp r2, #'Z'
	bne probe_exit

	mov r0, #2
	ldr r2, [r1, #0]
	ldr r3, =EFI_SYSTEM_TABLE_SIGNATURE_LOW
	cmp r2, r3
	bne probe_exit
	ldr r2, [r1, #4]
	ldr r3, =EFI_SYSTEM_TABLE_SIGNATURE_HIGH
	cmp r2, r3
	bne probe_exit

	mov r0, #3
	mov r2, r5
1:	ldr r3, [r2], #4
	cmp r3, #0
	bne probe_exit
	cmp r2, r6
	blo 1b

	mov r0, #4
	ldr r3, =0x5AA5C33C
	str r3, [r6, #-4]
	ldr r2, [r6, #-4]
	cmp r2, r3
	bne probe_exit

	mov r0, #PROBE_PASS
probe_exit:
	/* SYS_EXIT_EXTENDED with the block {reason, status} on the stack */
	ldr r2, =SEMIHOSTING_APPLICATION_EXIT
	mov r3, r0
	push {r2, r3}
	mov r1, sp
	mov r0, #SEMIHOSTING_SYS_EXIT_EXTENDED
	svc 0x123456
2:	b 2b
	.size stub_entry, . - stub_entry
	.ltorg

	.balign 4
probe_literals:
	.word boot_image_header - probe_literals
	.word image_end - probe_literals
	.word decompressor_heap_end - probe_literals
