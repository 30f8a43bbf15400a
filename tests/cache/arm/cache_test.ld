/* Bare-metal cache test: linked at 0, runs wherever it is loaded. */
OUTPUT_FORMAT("elf32-littlearm")
OUTPUT_ARCH(arm)
ENTRY(_start)

SECTIONS
{
  . = 0;
  .text : {
    KEEP(*(.text.start))
    KEEP(*(SORT_BY_NAME(.text.boot.*)))
    *(.text .text.*)
    *(.glue_7 .glue_7t .vfp11_veneer .v4_bx)
    *(.rodata .rodata.*)
  }
  .data : { *(.data .data.*) }
  .got : { *(.got .got.plt) }
  ASSERT(SIZEOF(.got) == 0, "the test must reach everything PC-relatively")
  .bss (NOLOAD) : {
    . = ALIGN(16);
    test_bss_start = .;
    *(.bss .bss.* COMMON)
    . = ALIGN(16);
    test_bss_end = .;
  }
  /DISCARD/ : { *(.ARM.exidx* .ARM.extab* .comment .note*) }
}
