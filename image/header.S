/*
 * The first 0x140 bytes of the file: the boot-image header, which is at the
 * same time the DOS header of the PE/COFF file, then the PE signature, the
 * COFF and PE32 optional headers and the section table. The linker script
 * puts this section at offset 0 and fills the rest of the header area up to
 * 0x1000 with zero.
 *
 * Every size and offset here is a symbol that the linker script computes from
 * the layout; nothing is typed in by hand. The words run as instructions when
 * a boot loader jumps to offset 0: two eor r5 that cancel out (their first
 * bytes are "MZ"), six no-ops, then the branch to boot_entry.
 */
#include "lib/asm_macros.h"
#include "image/image_format.h"

	.section .head, "a"
	.arm
	.balign 4

object boot_image_header
	.word IMAGE_MZ_NOP_WORD
	.word IMAGE_MZ_NOP_WORD
	.rept 6
	.word IMAGE_ARM_NOP_WORD
	.endr
	.org boot_image_header + IMAGE_BRANCH_OFFSET
	b boot_entry
	.word IMAGE_BOOT_MAGIC
	.word 0                         /* image_start: runs wherever loaded */
	.word image_end                 /* end of the loaded image, bss starts */
	.word IMAGE_ENDIAN_CHECK_WORD
	.word IMAGE_EXT_TABLE_MARKER
	.word ext_table                 /* ext_table_offset */
	.word pe_header - boot_image_header /* e_lfanew */
endobject boot_image_header

	.org boot_image_header + IMAGE_PE_HEADER_OFFSET
object pe_header
	.ascii "PE\0\0"

	/* COFF file header */
pe_coff_header:
	.hword PE_MACHINE_ARMTHUMB_MIXED
	.hword PE_SECTION_COUNT
	.word 0                         /* TimeDateStamp */
	.word 0                         /* PointerToSymbolTable */
	.word 0                         /* NumberOfSymbols */
	.hword pe_section_table - pe_optional_header /* SizeOfOptionalHeader */
	.hword PE_FILE_CHARACTERISTICS

	/* Optional header, PE32 */
pe_optional_header:
	.hword PE_OPTIONAL_MAGIC_PE32
	.byte PE_MAJOR_LINKER_VERSION
	.byte PE_MINOR_LINKER_VERSION
	.word pe_text_size              /* SizeOfCode */
	.word pe_data_virtual_size      /* SizeOfInitializedData */
	.word 0                         /* SizeOfUninitializedData */
	.word stub_entry                /* AddressOfEntryPoint */
	.word pe_text_start             /* BaseOfCode */
	.word pe_data_start             /* BaseOfData */
	.word 0                         /* ImageBase */
	.word PE_SECTION_ALIGNMENT
	.word PE_FILE_ALIGNMENT
	.hword 0, 0                     /* Major/MinorOperatingSystemVersion */
	.hword PE_MAJOR_IMAGE_VERSION, 0 /* Major/MinorImageVersion */
	.hword 0, 0                     /* Major/MinorSubsystemVersion */
	.word 0                         /* Win32VersionValue */
	.word pe_size_of_image          /* SizeOfImage */
	.word IMAGE_HEADER_AREA_SIZE    /* SizeOfHeaders */
	.word 0                         /* CheckSum */
	.hword PE_SUBSYSTEM_EFI_APPLICATION
	.hword 0                        /* DllCharacteristics */
	.word 0, 0, 0, 0                /* stack and heap reserve/commit */
	.word 0                         /* LoaderFlags */
	.word PE_DATA_DIRECTORY_COUNT   /* NumberOfRvaAndSizes */
	/* export, import, resource, exception, certificate, base relocation:
	 * all empty, the image carries no relocations */
	.rept PE_DATA_DIRECTORY_COUNT
	.word 0, 0
	.endr

pe_section_table:
	.ascii ".text\0\0\0"
	.word pe_text_size              /* VirtualSize */
	.word pe_text_start             /* VirtualAddress */
	.word pe_text_size              /* SizeOfRawData */
	.word pe_text_start             /* PointerToRawData */
	.word 0, 0                      /* PointerToRelocations, PointerToLinenumbers */
	.hword 0, 0                     /* NumberOfRelocations, NumberOfLinenumbers */
	.word PE_TEXT_CHARACTERISTICS

pe_data_section_header:
	.ascii ".data\0\0\0"
	.word pe_data_virtual_size      /* VirtualSize: reaches past the heap */
	.word pe_data_start             /* VirtualAddress */
	.word pe_data_raw_size          /* SizeOfRawData */
	.word pe_data_start             /* PointerToRawData */
	.word 0, 0
	.hword 0, 0
	.word PE_DATA_CHARACTERISTICS
pe_section_table_end:
endobject pe_header

	/* Every structure at the offset that loaders read it from. */
	.macro check_offset label, offset
	.if (\label - pe_header) - ((\offset) - IMAGE_PE_HEADER_OFFSET)
	.error "\label is not at \offset"
	.endif
	.endm
	check_offset pe_coff_header, PE_COFF_HEADER_OFFSET
	check_offset pe_optional_header, PE_OPTIONAL_HEADER_OFFSET
	check_offset pe_section_table, PE_SECTION_TABLE_OFFSET
	check_offset pe_data_section_header, PE_SECTION_TABLE_OFFSET + PE_SECTION_HEADER_SIZE
	check_offset pe_section_table_end, PE_SECTION_TABLE_OFFSET + PE_SECTION_COUNT * PE_SECTION_HEADER_SIZE
	check_offset pe_section_table_end, IMAGE_PE_TRAILER_OFFSET

	/* fails if the section table has grown past the trailer words */
	.org boot_image_header + IMAGE_PE_TRAILER_OFFSET
	.word IMAGE_PE_TRAILER_WORD
	.word IMAGE_PE_TRAILER_WORD
