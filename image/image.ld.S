/*
 * Link layout of the boot image (preprocessed with the C preprocessor).
 *
 * The image is linked at 0 and runs wherever it is loaded; file offset X is
 * load address + X on both roads (a boot loader copies the file flat, UEFI
 * maps each PE section at an RVA equal to its file offset).
 *
 *   0x0000  .head   boot-image header = DOS header, PE/COFF headers, zero
 *   0x1000  .text   ordered boot code, other code, ext_table, read-only data,
 *                   kernel_payload (XZ stream) + uncompressed_size_word,
 *                   zero up to the next 4 KiB boundary
 *           .data   global_offset_table (40 bytes), the UEFI stub's globals,
 *                   other data, zero up to a multiple of 0x200 (at least 0x200)
 *   image_end       end of the file; .bss from here (not in the file)
 *   bss_end         decompressor_stack (4 KiB) up to decompressor_stack_top,
 *                   then decompressor_heap (64 KiB) up to decompressor_heap_end
 *
 * Section naming rules for code that must land in a given order:
 *
 *   .text.boot.<NN>.<name>  ordered boot code, placed first in .text and
 *                           sorted by section name; NN is two digits.
 *       00-19  entry steps, in their order; .text.boot.00.* holds boot_entry,
 *              which must land at 0x1000
 *       20-29  cache "on" side (enable_caches_and_mmu and its helpers)
 *       30-49  the stretch cleaned by the UEFI re-entry, in this order:
 *              dispatch_cache_op and cpu_cache_table, the off routines,
 *              clean_and_flush_caches and the flush routines, the handover
 *              vectors, jump_to_kernel, hyp_jump_to_kernel,
 *              reenter_from_uefi_stub
 *       50+    other ordered boot code
 *   .text, .text.*          all other code, after the ordered code
 *   .rodata.ext_table       the extension table (image/ext_table.S), first
 *                           among the read-only data
 *   .rodata, .rodata.*      read-only data
 *   .payload                the XZ stream and the size word (generated)
 *   .data.global_offset_table  the ten-word table (image/global_offset_table.S)
 *   .data.stub_globals      the UEFI stub's initialised globals, in order,
 *                           directly after the table
 *   .data, .data.*          other initialised data (never absolute addresses)
 *   .bss.boot_globals       the boot program's bss words (image/bss.S)
 *   .bss, .bss.*            other zero-initialised data
 *
 * Symbols for the position-independent code (all link-time offsets):
 *   image_end, bss_start, bss_end, global_offset_table,
 *   global_offset_table_end, decompressor_stack, decompressor_stack_top,
 *   decompressor_heap, decompressor_heap_end, kernel_payload,
 *   uncompressed_size_word, kernel_payload_end, ext_table.
 *
 * Nothing writable goes into .text (UEFI maps it read-only) and no code into
 * .data (UEFI maps it non-executable): a writable section named like code or
 * an executable one named like data matches no rule here, and a section that
 * matches no rule fails the link (--orphan-handling=error).
 */
#include "image/image_format.h"
#include "image/layout.h"

OUTPUT_FORMAT("elf32-littlearm")
OUTPUT_ARCH(arm)
ENTRY(boot_image_header)

/* Checks an order between two symbols when both are in the image. */
#define IMAGE_LD_TEXT(x) #x
#define ORDER(a, b) \
  ASSERT(DEFINED(a) && DEFINED(b) ? (a) < (b) : 1, IMAGE_LD_TEXT(a must lie below b))
#define ALIGNED32(a) \
  ASSERT(DEFINED(a) ? ((a) & 31) == 0 : 1, IMAGE_LD_TEXT(a must start on a 32-byte boundary))

SECTIONS
{
  . = 0;
  .head 0 : {
    KEEP(*(.head))
    ASSERT(. <= IMAGE_HEADER_AREA_SIZE, "the headers overflow the header area");
    . = IMAGE_HEADER_AREA_SIZE;
  }

  .text IMAGE_TEXT_OFFSET : {
    pe_text_start = .;
    KEEP(INPUT_SECTION_FLAGS(!SHF_WRITE) *(SORT_BY_NAME(.text.boot.*)))
    INPUT_SECTION_FLAGS(!SHF_WRITE) *(.text .text.*)
    *(.glue_7 .glue_7t .vfp11_veneer .v4_bx)
    code_end = .;
    KEEP(INPUT_SECTION_FLAGS(!SHF_WRITE) *(.rodata.ext_table))
    INPUT_SECTION_FLAGS(!SHF_WRITE) *(.rodata .rodata.*)
    KEEP(INPUT_SECTION_FLAGS(!SHF_WRITE) *(.payload))
    . = ALIGN(PE_SECTION_ALIGNMENT);
    pe_text_end = .;
  }

  .data ALIGN(PE_SECTION_ALIGNMENT) : {
    pe_data_start = .;
    KEEP(INPUT_SECTION_FLAGS(!SHF_EXECINSTR) *(.data.global_offset_table))
    stub_globals_start = .;
    KEEP(INPUT_SECTION_FLAGS(!SHF_EXECINSTR) *(.data.stub_globals))
    stub_globals_end = .;
    INPUT_SECTION_FLAGS(!SHF_EXECINSTR) *(.data .data.*)
    . = MAX(., pe_data_start + IMAGE_DATA_FILE_SIZE);
    . = ALIGN(IMAGE_DATA_FILE_SIZE);
  }

  /* The compiler's own tables: the build relies on their being empty. */
  .got : { *(.got.plt) *(.igot.plt) *(.got) *(.igot) }
  .plt : { *(.plt) *(.iplt) }
  .dynamic : { *(.dynamic) }
  .rel.dyn : { *(.rel.dyn) *(.rel.plt) *(.rel.iplt) *(.rel.got) }
  image_end = .;

  .bss image_end (NOLOAD) : {
    bss_start = .;
    KEEP(INPUT_SECTION_FLAGS(!SHF_EXECINSTR) *(.bss.boot_globals))
    INPUT_SECTION_FLAGS(!SHF_EXECINSTR) *(.bss .bss.* COMMON)
    . = ALIGN(8);
    bss_end = .;
  }

  /* The boot stack and heap: in no file and never cleared by the boot
   * program (the UEFI firmware zeroes them as part of .data). */
  .stack bss_end (NOLOAD) : {
    decompressor_stack = .;
    . += DECOMPRESSOR_STACK_SIZE;
    decompressor_stack_top = .;
  }
  .heap decompressor_stack_top (NOLOAD) : {
    decompressor_heap = .;
    . += DECOMPRESSOR_HEAP_SIZE;
    decompressor_heap_end = .;
  }

  /* PE fields. .data's virtual size reaches past the heap, so that the
   * firmware's allocation for the image also holds the heap, which is
   * written after boot services are gone. */
  pe_text_size = pe_text_end - pe_text_start;
  pe_data_raw_size = image_end - pe_data_start;
  pe_data_virtual_size = ALIGN(decompressor_heap_end - pe_data_start, PE_FILE_ALIGNMENT);
  pe_size_of_image = pe_data_start + pe_data_virtual_size;

  .comment 0 : { *(.comment) }
  .ARM.attributes 0 : { KEEP(*(.ARM.attributes)) }
  .debug_aranges 0 : { *(.debug_aranges) }
  .debug_info 0 : { *(.debug_info .gnu.linkonce.wi.*) }
  .debug_abbrev 0 : { *(.debug_abbrev) }
  .debug_line 0 : { *(.debug_line .debug_line.* .debug_line_end) }
  .debug_frame 0 : { *(.debug_frame) }
  .debug_str 0 : { *(.debug_str) }
  .debug_loc 0 : { *(.debug_loc) }
  .debug_ranges 0 : { *(.debug_ranges) }
  .debug_macinfo 0 : { *(.debug_macinfo) }
  .debug_macro 0 : { *(.debug_macro) }
  .debug_addr 0 : { *(.debug_addr) }
  .debug_line_str 0 : { *(.debug_line_str) }
  .debug_loclists 0 : { *(.debug_loclists) }
  .debug_rnglists 0 : { *(.debug_rnglists) }
  .debug_str_offsets 0 : { *(.debug_str_offsets) }
  /DISCARD/ : { *(.note.GNU-stack) *(.gnu_debuglink) *(.gnu.lto_*) *(.ARM.exidx*) *(.ARM.extab*) }
}

/* File map. */
ASSERT(SIZEOF(.head) == IMAGE_HEADER_AREA_SIZE, "the header area must be 4 KiB")
ASSERT(pe_text_start == IMAGE_TEXT_OFFSET, ".text must start at 0x1000")
ASSERT(DEFINED(boot_entry) && boot_entry == IMAGE_TEXT_OFFSET, "boot_entry must stand first in .text, at 0x1000")
ASSERT(DEFINED(stub_entry) && (stub_entry & 1) == 0, "stub_entry must be an ARM-state routine")
ASSERT(code_end <= ext_table, "code must lie before the read-only data")
ASSERT(ext_table + EXT_TABLE_WORD_COUNT * 4 <= kernel_payload, "ext_table must lie before the payload")
ASSERT(uncompressed_size_word + 4 == kernel_payload_end, "the size word must end the payload")
ASSERT(pe_text_end - kernel_payload_end < PE_SECTION_ALIGNMENT, "nothing may follow the payload in .text")
ASSERT((pe_data_start & (PE_SECTION_ALIGNMENT - 1)) == 0, ".data must start on a 4 KiB boundary")
ASSERT(pe_data_start == pe_text_end, ".data must follow .text without a gap")
ASSERT(global_offset_table == pe_data_start, "global_offset_table must start .data")
ASSERT(global_offset_table_end - global_offset_table == GOT_WORD_COUNT * 4, "global_offset_table must be exactly ten words")
ASSERT(stub_globals_start == global_offset_table_end, "the stub's globals must follow global_offset_table")
ASSERT(stub_globals_end <= pe_data_start + IMAGE_DATA_FILE_SIZE, "the stub's globals must end within the first 0x200 bytes of .data")
ASSERT(SIZEOF(.got) == 0 && SIZEOF(.plt) == 0, "compiler GOT entries (.got/.got.plt) found: some symbol is not hidden")
ASSERT(SIZEOF(.dynamic) == 0 && SIZEOF(.rel.dyn) == 0, "dynamic sections or dynamic relocations found")
ASSERT(image_end == pe_data_start + SIZEOF(.data), "nothing may follow .data in the file")
ASSERT(bss_start == image_end, "bss must start at image_end")
ASSERT(heap_bound == bss_start, "the boot program's bss words must start bss")
ASSERT((decompressor_stack_top & 7) == 0, "the stack's top must be 8-byte aligned")
ASSERT(pe_size_of_image >= decompressor_heap_end, "SizeOfImage must cover the heap")

/* Order of the boot code. */
ORDER(boot_entry, find_kernel_address)
ORDER(find_kernel_address, relocate_if_overlapping)
ASSERT(DEFINED(relocate_if_overlapping) && DEFINED(find_kernel_address) ? (relocate_if_overlapping & ~31) > find_kernel_address : 1, "only boot_entry and find_kernel_address may lie below the copied range")
ORDER(relocate_if_overlapping, fixup_got_and_clear_bss)
ORDER(fixup_got_and_clear_bss, decompress_and_hand_over)
ORDER(enable_caches_and_mmu, dispatch_cache_op)
ORDER(dispatch_cache_op, cpu_cache_table)
ORDER(cpu_cache_table, disable_caches_and_mmu)
ORDER(disable_caches_and_mmu, clean_and_flush_caches)
ORDER(clean_and_flush_caches, hyp_handover_vectors)
ORDER(hyp_handover_vectors, jump_to_kernel)
ORDER(jump_to_kernel, hyp_jump_to_kernel)
ORDER(hyp_jump_to_kernel, reenter_from_uefi_stub)
ALIGNED32(hyp_handover_vectors)
ALIGNED32(hyp_mode_vectors)
/* The UEFI re-entry cleans from decompress_and_hand_over to its own end:
 * everything that runs after the caches go off at the handover. */
ORDER(decompress_and_hand_over, entry_literals)
ORDER(decompress_and_hand_over, dispatch_cache_op)
ORDER(entry_literals, hyp_mode_vectors)
ORDER(hyp_mode_vectors, enable_caches_and_mmu)
/* The entry code clears bss a word at a time, from its start to its end. */
ASSERT((bss_start & 3) == 0 && (bss_end & 3) == 0, "bss must start and end on word boundaries")
