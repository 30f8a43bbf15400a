/*
 * Stand-in for the UEFI boot stub while the tree has none: stub_entry
 * returns EFI_UNSUPPORTED to the firmware, and the stub's globals hold their
 * initial values in their order, so the data section has its final shape.
 * It comes from an archive, so the link takes it only when no object defines
 * stub_entry.
 */
#include "image/asm_macros.h"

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
image_func stub_entry
	ldr r0, =PLACEHOLDER_EFI_UNSUPPORTED
	mov pc, lr
image_endfunc stub_entry

	.section .data.stub_globals, "aw", %progbits
	.balign 8
image_object runtime_virtual_base
	.word 0x20000000, 0
image_endobject runtime_virtual_base
image_object system_table
	.word 0
image_endobject system_table
image_object runtime_map_is_identity
	.byte 0
image_endobject runtime_map_is_identity
	.balign 4
image_object graphics_option
	.space 16
image_endobject graphics_option
image_object CPU_STATE_CONFIG_TABLE_GUID
	/* ef79e4aa-3c3d-4989-b902-07a943e550d2 */
	.word 0xef79e4aa
	.hword 0x3c3d, 0x4989
	.byte 0xb9, 0x02, 0x07, 0xa9, 0x43, 0xe5, 0x50, 0xd2
image_endobject CPU_STATE_CONFIG_TABLE_GUID
image_object FRAMEBUFFER_CONFIG_TABLE_GUID
	/* e03fc20a-85dc-406e-b90e-4ab502371d95 */
	.word 0xe03fc20a
	.hword 0x85dc, 0x406e
	.byte 0xb9, 0x0e, 0x4a, 0xb5, 0x02, 0x37, 0x1d, 0x95
image_endobject FRAMEBUFFER_CONFIG_TABLE_GUID
image_object cpu_state_record_ptr
	.word 0
image_endobject cpu_state_record_ptr
image_object stub_log_level
	.word 7
image_endobject stub_log_level
image_object noinitrd_flag
	.byte 0
image_endobject noinitrd_flag
image_object novamap_flag
	.byte 0
image_endobject novamap_flag
image_object disable_early_pci_dma_flag
	.byte 0
image_endobject disable_early_pci_dma_flag
