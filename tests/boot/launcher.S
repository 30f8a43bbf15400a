/*
 * Test launcher: a tiny program that QEMU's loader starts in place of a
 * kernel (at RAM + 0x10000, with r2 = QEMU's device tree), and that starts a
 * boot image the way a boot loader or the UEFI boot stub would, in a state
 * QEMU's own loader cannot give:
 *
 *   LAUNCH_BOOT          jump to the image's first byte with r0 = 0 and r1,
 *                        r2 from the parameters (a device tree of the test's
 *                        own, placed by QEMU elsewhere in RAM)
 *   LAUNCH_BOOT_USER     the same from user mode
 *   LAUNCH_REENTER_*     call reenter_from_uefi_stub with r0 = K, r1 = QEMU's
 *                        tree, r2 = its total size, after putting the
 *                        processor into the firmware state the action names:
 *                        SVC with the MMU off, SVC with a one-to-one MMU and
 *                        caches on, HYP with the HYP MMU off, HYP with a
 *                        one-to-one HYP MMU and caches on; or SVC with the
 *                        MMU on and IRQ and FIQ unmasked, as UEFI firmware
 *                        leaves them.
 *
 * The parameters are five words that the test places with QEMU's generic
 * loader at LAUNCH_PARAMS_BELOW bytes below the launcher's first byte.
 * ARMv7-A with the virtualization extensions (virt, cortex-a15) only.
 */
	.syntax unified
	.arm
	.arch armv7-a
	.arch_extension virt

#define LAUNCH_PARAMS_BELOW 0xE000
#define PARAM_ACTION 0
#define PARAM_TARGET 4      /* image's first byte, or reenter_from_uefi_stub */
#define PARAM_K 8           /* kernel execution address for the re-entry */
#define PARAM_R1 12         /* r1 for LAUNCH_BOOT */
#define PARAM_R2 16         /* r2 for LAUNCH_BOOT; ~0: QEMU's tree */

#define LAUNCH_BOOT 1
#define LAUNCH_REENTER_SVC_MMU_OFF 2
#define LAUNCH_REENTER_SVC_MMU_ON 3
#define LAUNCH_REENTER_HYP_MMU_OFF 4
#define LAUNCH_REENTER_HYP_MMU_ON 5
#define LAUNCH_BOOT_USER 6
#define LAUNCH_REENTER_SVC_MMU_ON_UNMASKED 7

/* The SVC translation table: 16 KiB at RAM start + 96 MiB. */
#define SVC_TABLE_OFFSET 0x06000000
#define SECTION_NORMAL_WB 0x1C0E     /* TEX 001, C, B, AP 11, section */
#define SECTION_DEVICE 0x0C16        /* B, XN, AP 11, section */
#define SCTLR_M_C_I 0x1005
#define DACR_ALL_CLIENT 0x55555555

/* HYP translation (long descriptors): four 1 GiB blocks, RAM in the second. */
#define HTCR_VALUE 0x80803500        /* T0SZ 0, inner/outer write-back, inner shareable */
#define HMAIR0_VALUE 0x000004FF      /* attribute 0 normal write-back, 1 device */
#define BLOCK_NORMAL 0x00000741      /* AF, inner shareable, AP[1], attribute 0, block */
#define BLOCK_DEVICE 0x00000445      /* AF, AP[1], attribute 1, block */
#define HSCTLR_M_C_I 0x1005

	.section .text.launcher, "ax", %progbits
	.global launcher_start
	.type launcher_start, %function
launcher_start:
	mov	r12, r2				@ QEMU's tree
	adr	r11, launcher_start
	sub	r11, r11, #LAUNCH_PARAMS_BELOW	@ parameters
	ldr	r10, [r11, #PARAM_ACTION]
	ldr	r9, [r11, #PARAM_TARGET]

	cmp	r10, #LAUNCH_BOOT_USER
	moveq	r0, #0x10
	msreq	cpsr_c, r0			@ user mode, IRQ and FIQ unmasked
	moveq	r10, #LAUNCH_BOOT
	cmp	r10, #LAUNCH_BOOT
	bne	1f
	mov	r0, #0
	ldr	r1, [r11, #PARAM_R1]
	ldr	r2, [r11, #PARAM_R2]
	cmn	r2, #1
	moveq	r2, r12
	mov	pc, r9

1:	cmp	r10, #LAUNCH_REENTER_SVC_MMU_ON_UNMASKED
	bne	8f
	bl	svc_identity_mmu_on
	cpsie	if
8:	cmp	r10, #LAUNCH_REENTER_SVC_MMU_ON
	bleq	svc_identity_mmu_on
	cmp	r10, #LAUNCH_REENTER_HYP_MMU_ON
	bleq	hyp_identity_mmu_on

	ldr	r0, [r11, #PARAM_K]
	mov	r1, r12
	ldr	r2, [r12, #4]			@ totalsize, big-endian
	rev	r2, r2
	blx	r9				@ never returns
2:	b	2b
	.size launcher_start, . - launcher_start

/* One-to-one section map, RAM (the 1 GiB from the launcher's 1 GiB
 * boundary) normal write-back, the rest device; MMU, D- and I-cache on. */
	.type svc_identity_mmu_on, %function
svc_identity_mmu_on:
	and	r0, r11, #0xF8000000
	add	r0, r0, #SVC_TABLE_OFFSET	@ table
	and	r5, r11, #0xC0000000		@ RAM's 1 GiB
	mov	r1, #0				@ section base
	mov	r2, r0
3:	sub	r3, r1, r5
	cmp	r3, #0x40000000
	ldrlo	r3, =SECTION_NORMAL_WB
	ldrhs	r3, =SECTION_DEVICE
	orr	r3, r3, r1
	str	r3, [r2], #4
	adds	r1, r1, #0x100000
	bne	3b
	mov	r1, #0
	mcr	p15, 0, r1, c2, c0, 2		@ TTBCR: short descriptors, TTBR0 only
	mcr	p15, 0, r0, c2, c0, 0		@ TTBR0
	ldr	r1, =DACR_ALL_CLIENT
	mcr	p15, 0, r1, c3, c0, 0		@ DACR
	mcr	p15, 0, r1, c8, c7, 0		@ TLBIALL
	dsb
	isb
	mrc	p15, 0, r1, c1, c0, 0
	ldr	r2, =SCTLR_M_C_I
	orr	r1, r1, r2
	mcr	p15, 0, r1, c1, c0, 0
	isb
	mov	pc, lr
	.size svc_identity_mmu_on, . - svc_identity_mmu_on

/* One-to-one HYP map with four 1 GiB blocks, RAM's normal write-back;
 * HYP MMU, D- and I-cache on. */
	.type hyp_identity_mmu_on, %function
hyp_identity_mmu_on:
	adr	r0, hyp_table
	and	r5, r11, #0xC0000000
	mov	r1, #0
	mov	r2, r0
	mov	r7, #0
4:	cmp	r1, r5
	ldreq	r6, =BLOCK_NORMAL
	ldrne	r6, =BLOCK_DEVICE
	orr	r6, r6, r1
	strd	r6, r7, [r2], #8
	adds	r1, r1, #0x40000000
	bne	4b
	ldr	r1, =HMAIR0_VALUE
	mcr	p15, 4, r1, c10, c2, 0		@ HMAIR0
	ldr	r1, =HTCR_VALUE
	mcr	p15, 4, r1, c2, c0, 2		@ HTCR
	mov	r1, #0
	mcrr	p15, 4, r0, r1, c2		@ HTTBR
	mcr	p15, 4, r1, c8, c7, 0		@ TLBIALLH
	dsb
	isb
	mrc	p15, 4, r1, c1, c0, 0
	ldr	r2, =HSCTLR_M_C_I
	orr	r1, r1, r2
	mcr	p15, 4, r1, c1, c0, 0		@ HSCTLR
	isb
	mov	pc, lr
	.ltorg
	.size hyp_identity_mmu_on, . - hyp_identity_mmu_on

	.balign 32
hyp_table:
	.space 32
