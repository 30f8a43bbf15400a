/*
 * Stand-in for the UEFI boot stub while the tree has none: stub_entry
 * returns EFI_UNSUPPORTED to the firmware, and the stub's globals hold their
 * initial values in their order, so the data section has its final shape.
 * It comes from an archive, so the link takes it only when no object defines
 * stub_entry.
 */
#include "lib/asm_macros.h"

/* EFI_UNSUPPORTED: the error bit with code 3 */
#define PLACEHOLDER_EFI_UNSUPPORTED 0x80000003

	.section .text.placeholder_stub_entry, "ax", %progbits
	.arm
	.balign 4

/*
 * stub_entry (stand-in): r0 = image handle, r1 = system table (not read).
 * Returns r0 = EFI_UNSUPPORTED. Clobbers: r0. Uses no stack, touches no
 * memory.
 */
func_here stub_entry
	ldr r0, =PLACEHOLDER_EFI_UNSUPPORTED
	mov pc, lr
endfunc stub_entry

	.section .data.stub_globals, "aw", %progbits
	.balign 8
object runtime_virtual_base
	.word 0x20000000, 0
endobject runtime_virtual_base
object system_table
	.word 0
endobject system_table
object runtime_map_is_identity
	.byte 0
endobject runtime_map_is_identity
	.balign 4
object graphics_option
	.space 20
endobject graphics_option
object CPU_STATE_CONFIG_TABLE_GUID
	/* ef79e4aa-3c3d-4989-b902-07a943e550d2 */
	.word 0xef79e4aa
	.hword 0x3c3d, 0x4989
	.byte 0xb9, 0x02, 0x07, 0xa9, 0x43, 0xe5, 0x50, 0xd2
endobject CPU_STATE_CONFIG_TABLE_GUID
object FRAMEBUFFER_CONFIG_TABLE_GUID
	/* e03fc20a-85dc-406e-b90e-4ab502371d95 */
	.word 0xe03fc20a
	.hword 0x85dc, 0x406e
	.byte 0xb9, 0x0e, 0x4a, 0xb5, 0x02, 0x37, 0x1d, 0x95
endobject FRAMEBUFFER_CONFIG_TABLE_GUID
object cpu_state_record_ptr
	.word 0
endobject cpu_state_record_ptr
object stub_log_level
	.word 7
endobject stub_log_level
object noinitrd_flag
	.byte 0
endobject noinitrd_flag
object novamap_flag
	.byte 0
endobject novamap_flag
object disable_early_pci_dma_flag
	.byte 0
endobject disable_early_pci_dma_flag
