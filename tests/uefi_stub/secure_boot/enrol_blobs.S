/*
 * The signed variable contents that enrol_keys.cpp writes, built by
 * make-keys in the test build and included here byte for byte. The folder
 * that holds them is given to the assembler with -I.
 */
#include "lib/asm_macros.h"

	.section .rodata.enrol_blobs, "a"

	/* NAME: the bytes of FILE; NAME_end: the address after them. */
	.macro blob name, file
object \name
	.incbin "\file"
endobject \name
	symbol_start \name\()_end, %object
	.endm

	blob enrol_db_auth, "db.auth"
	blob enrol_kek_auth, "KEK.auth"
	blob enrol_pk_auth, "PK.auth"
