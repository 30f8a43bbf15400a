/*
 * Test fixtures: one object per fault (chosen by FAULT), each of which the
 * image build must refuse with a message. Every fixture hangs off a
 * .text.boot.99 section, which the link always keeps, and reaches anything
 * else PC-relatively, so that only the fault itself is wrong.
 */
#define FAULT_ABSOLUTE_DATA 1   /* a pointer in initialised data */
#define FAULT_ABSOLUTE_CODE 2   /* a literal holding an absolute address */
#define FAULT_GOT_REFERENCE 3   /* a load through the compiler's GOT */
#define FAULT_CODE_BEFORE_ENTRY 4 /* ordered code sorted ahead of boot_entry */
#define FAULT_STUB_GLOBALS_TOO_LONG 5 /* stub globals past .data + 0x200 */
#define FAULT_WRITABLE_TEXT 6   /* writable data in a code section */
#define FAULT_CODE_IN_DATA 7    /* code in a data section */
#define FAULT_TABLE_READ 8      /* reads global_offset_table (linked as stub code) */
#define FAULT_CODE_BELOW_FIXUP 9 /* code between the entry steps, below the fix-up */
#define FAULT_DIRECT_GLOBAL 10 /* a boot-program global reached around the table */

#if FAULT == FAULT_CODE_BEFORE_ENTRY
	.section .text.boot.00.0_fixture, "ax", %progbits
#elif FAULT == FAULT_CODE_BELOW_FIXUP
	.section .text.boot.01.zz_fixture, "ax", %progbits
#else
	.section .text.boot.99.fixture, "ax", %progbits
#endif
	.arm
	.balign 4
	.global link_fault_fixture
	.type link_fault_fixture, %function
link_fault_fixture:
	ldr r0, 1f
	bx lr
	.balign 4
#if FAULT == FAULT_ABSOLUTE_CODE
1:	.word heap_next
#elif FAULT == FAULT_GOT_REFERENCE
1:	.word heap_next(GOT_PREL)
#elif FAULT == FAULT_TABLE_READ
1:	.word global_offset_table - .
#elif FAULT == FAULT_DIRECT_GLOBAL
1:	.word heap_next - .
#else
1:	.word fixture_data - .
#endif
	.size link_fault_fixture, . - link_fault_fixture

#if FAULT == FAULT_STUB_GLOBALS_TOO_LONG
	.section .data.stub_globals, "aw", %progbits
#elif FAULT == FAULT_WRITABLE_TEXT
	.section .text.fixture_data, "aw", %progbits
#elif FAULT == FAULT_CODE_IN_DATA
	.section .data.fixture_data, "awx", %progbits
#else
	.section .data.fixture_data, "aw", %progbits
#endif
	.balign 4
	.type fixture_data, %object
fixture_data:
#if FAULT == FAULT_ABSOLUTE_DATA
	.word ext_table
#elif FAULT == FAULT_STUB_GLOBALS_TOO_LONG
	.space 0x200
#else
	.word 0
#endif
	.size fixture_data, . - fixture_data
