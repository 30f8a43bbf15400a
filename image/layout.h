/*
 * Layout constants shared by the assembly, the C++ code and the (preprocessed)
 * linker script. Only #define lines here, so that all three can include it.
 */
#ifndef IMAGE_LAYOUT_H
#define IMAGE_LAYOUT_H

/* The kernel runs at its RAM start + this offset; the translation table sits
 * in the 16 KiB below it. */
#define KERNEL_ENTRY_OFFSET 0x8000
#define TRANSLATION_TABLE_SIZE 0x4000

/* The boot program's stack and heap, directly after bss. */
#define DECOMPRESSOR_STACK_SIZE 0x1000
#define DECOMPRESSOR_HEAP_SIZE 0x10000

/* Machine type handed to the kernel on the UEFI path. */
#define MACHINE_TYPE_NONE 0xFFFFFFFF

/*
 * global_offset_table: ten words at the start of .data, each the link-time
 * address of one boot-program global. The entry code adds the load delta to
 * every word before the decompressor runs; the decompression code reaches
 * these globals only through the table.
 */
#define GOT_PAYLOAD_END 0      /* end of kernel_payload, size word included */
#define GOT_HEAP_NEXT 1        /* heap_next */
#define GOT_PAYLOAD_START 2    /* start of kernel_payload */
#define GOT_HEAP_LIVE_COUNT 3  /* heap_live_count */
#define GOT_XZ_CRC32_TABLE 4   /* xz_crc32_table */
#define GOT_HEAP_BOUND 5       /* heap_bound */
#define GOT_HALT_WITH_ERROR 6  /* halt_with_error, the decoder's error callback */
#define GOT_DECOMPRESS_DEST 7  /* decompress_dest */
#define GOT_MACHINE_TYPE 8     /* machine_type (the bss word) */
#define GOT_HEAP_START 9       /* heap_start */
#define GOT_WORD_COUNT 10

#endif
