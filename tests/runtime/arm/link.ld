/* Bare-metal test programs: linked at 0, position independent, loaded as a
 * flat binary anywhere in RAM. bss and a 16 KiB stack follow the loaded
 * bytes. */
ENTRY(test_start)

SECTIONS
{
  . = 0;
  .text : {
    KEEP(*(.text.start))
    *(.text .text.*)
  }
  .rodata : { *(.rodata .rodata.*) }
  .data : { *(.data .data.*) }
  .got : { *(.got .got.*) }
  . = ALIGN(8);
  .bss (NOLOAD) : {
    test_bss_start = .;
    *(.bss .bss.*)
    *(COMMON)
    . = ALIGN(8);
    test_bss_end = .;
  }
  test_stack_top = test_bss_end + 0x4000;
  /DISCARD/ : { *(.ARM.exidx* .ARM.extab*) }
  ASSERT(SIZEOF(.got) == 0, "the test programs must not need a GOT")
}
