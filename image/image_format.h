/*
 * Fixed values of the file format: the boot-image header (which doubles as
 * the DOS header), the PE32 headers, the extension table and the file map.
 * Only #define lines, so that the header code, the linker script and the
 * host-side layout tests can all include it.
 */
#ifndef IMAGE_IMAGE_FORMAT_H
#define IMAGE_IMAGE_FORMAT_H

/* Boot-image header words (offsets 0x00-0x3C). */
#define IMAGE_MZ_NOP_WORD 0xE2255A4D    /* eor r5, r5, #0x4D000; begins "MZ" */
#define IMAGE_ARM_NOP_WORD 0xE1A00000   /* mov r0, r0 */
#define IMAGE_BOOT_MAGIC 0x016F2818
#define IMAGE_ENDIAN_CHECK_WORD 0x04030201
#define IMAGE_EXT_TABLE_MARKER 0x45454545
#define IMAGE_BRANCH_OFFSET 0x20        /* the branch to boot_entry */
#define IMAGE_PE_HEADER_OFFSET 0x40     /* e_lfanew: no DOS stub program */

/* The header area: headers, then zero up to the first section. */
#define IMAGE_HEADER_AREA_SIZE 0x1000
#define IMAGE_TEXT_OFFSET 0x1000
/* Two ARM no-op words (nop) straight after the section table. */
#define IMAGE_PE_TRAILER_OFFSET 0x138
#define IMAGE_PE_TRAILER_WORD 0xE320F000

/* COFF file header. */
#define PE_MACHINE_ARMTHUMB_MIXED 0x01C2
#define PE_SECTION_COUNT 2
/* executable, line numbers stripped, 32-bit machine, debug stripped;
 * relocations-stripped stays clear (firmware refuses it with ImageBase 0) */
#define PE_FILE_CHARACTERISTICS 0x0306

/* Optional header (PE32). */
#define PE_OPTIONAL_MAGIC_PE32 0x010B
#define PE_MAJOR_LINKER_VERSION 2
#define PE_MINOR_LINKER_VERSION 0x14
#define PE_SECTION_ALIGNMENT 0x1000
#define PE_FILE_ALIGNMENT 0x200
#define PE_MAJOR_IMAGE_VERSION 1
#define PE_SUBSYSTEM_EFI_APPLICATION 10
#define PE_DATA_DIRECTORY_COUNT 6
/* 96 bytes of fixed fields + 8 per data directory */
#define PE_OPTIONAL_HEADER_SIZE (96 + 8 * PE_DATA_DIRECTORY_COUNT)
#define PE_SECTION_HEADER_SIZE 40
#define PE_TEXT_CHARACTERISTICS 0x60000020 /* code, execute, read */
#define PE_DATA_CHARACTERISTICS 0xC0000040 /* initialised data, read, write */

/* File offsets of the PE structures. */
#define PE_COFF_HEADER_OFFSET (IMAGE_PE_HEADER_OFFSET + 4)
#define PE_OPTIONAL_HEADER_OFFSET (PE_COFF_HEADER_OFFSET + 20)
#define PE_SECTION_TABLE_OFFSET (PE_OPTIONAL_HEADER_OFFSET + PE_OPTIONAL_HEADER_SIZE)

/* Extension table: length word, tag, size-word offset, kernel bss size,
 * kernel entry offset, heap size, terminator. */
#define EXT_TABLE_WORD_COUNT 7
#define EXT_TABLE_ENTRY_WORDS 6
#define EXT_TABLE_TAG 0x54525651 /* "QVRT" in memory order */

/* .data: the file holds a whole number of these, at least one. */
#define IMAGE_DATA_FILE_SIZE 0x200

#endif
