/*
 * Processor and semihosting constants of the test kernel, usable from the
 * assembly files and from C++. Only #define lines, so both can include it.
 *
 * Coprocessor registers are given as the operand list of mrc/mcr with the
 * register slot left to the caller:  mrc CP15_MIDR(r0)
 */
#ifndef TESTS_KERNEL_ARM_DEFS_H
#define TESTS_KERNEL_ARM_DEFS_H

/* System control coprocessor registers the kernel reads (never writes). */
#define CP15_MIDR(rt) p15, 0, rt, c0, c0, 0    /* main ID register */
#define CP15_ID_PFR1(rt) p15, 0, rt, c0, c1, 1 /* processor feature register 1 */
#define CP15_SCTLR(rt) p15, 0, rt, c1, c0, 0   /* system control register */
#define CP15_HSCTLR(rt) p15, 4, rt, c1, c0, 0  /* HYP system control register */
/* 64-bit virtual count of the generic timer, for mrrc. */
#define CP15_CNTVCT(lo, hi) p15, 1, lo, hi, c14

/* MIDR: architecture field; 0xF means the CPUID identification scheme. */
#define MIDR_ARCH_SHIFT 16
#define MIDR_ARCH_MASK 0x000f0000
#define MIDR_ARCH_CPUID 0x000f0000
/* ID_PFR1: generic timer field, non-zero when the timer is implemented. */
#define ID_PFR1_GENTIMER_MASK 0x000f0000

/* SCTLR / HSCTLR bits reported decoded. */
#define SCTLR_M_BIT 0x00000001  /* MMU (or protection unit) enable */
#define SCTLR_A_BIT 0x00000002  /* alignment check */
#define SCTLR_C_BIT 0x00000004  /* data cache enable */
#define SCTLR_Z_BIT 0x00000800  /* branch prediction enable */
#define SCTLR_I_BIT 0x00001000  /* instruction cache enable */
#define SCTLR_V_BIT 0x00002000  /* high vectors */
#define SCTLR_EE_BIT 0x02000000 /* exception endianness */
#define SCTLR_TE_BIT 0x40000000 /* exceptions taken in Thumb state */

/* CPSR fields. */
#define PSR_MODE_MASK 0x1f
#define PSR_MODE_USR 0x10
#define PSR_MODE_FIQ 0x11
#define PSR_MODE_IRQ 0x12
#define PSR_MODE_SVC 0x13
#define PSR_MODE_MON 0x16
#define PSR_MODE_ABT 0x17
#define PSR_MODE_HYP 0x1a
#define PSR_MODE_UND 0x1b
#define PSR_MODE_SYS 0x1f
#define PSR_T_BIT 0x00000020
#define PSR_F_BIT 0x00000040
#define PSR_I_BIT 0x00000080
#define PSR_A_BIT 0x00000100
#define PSR_E_BIT 0x00000200

/* ARM semihosting: trap in ARM state, operations and the exit reason. */
#define SEMIHOSTING_SVC_ARM 0x123456
#define SEMIHOSTING_SVC_THUMB 0xab
#define SYS_WRITEC 0x03
#define SYS_WRITE0 0x04
#define SYS_EXIT 0x18
#define SYS_EXIT_EXTENDED 0x20
#define ADP_STOPPED_APPLICATION_EXIT 0x20026
#define ADP_STOPPED_RUNTIME_ERROR_UNKNOWN 0x20023

/* Flattened device tree: magic as stored (big-endian) and as a little-endian load sees it. */
#define FDT_MAGIC 0xd00dfeed
#define FDT_MAGIC_LE_LOAD 0xedfe0dd0

/*
 * Image header, laid out like a self-decompressing kernel's so that loaders
 * which check it (bootz) accept the test kernel.
 */
#define TK_HEADER_MAGIC_OFFSET 0x24
#define TK_HEADER_START_OFFSET 0x28
#define TK_HEADER_END_OFFSET 0x2c
#define TK_HEADER_ENDIAN_OFFSET 0x30
#define TK_HEADER_TAG_OFFSET 0x34
#define TK_HEADER_VERSION_OFFSET 0x38
#define TK_HEADER_SIZE 0x40
#define TK_BOOT_MAGIC 0x016f2818
#define TK_ENDIAN_WORD 0x04030201
#define TK_TAG 0x4e524b54 /* "TKRN" */
#define TK_REPORT_VERSION 1

/* Word 0 of the image: "mov lr, #imm8" in ARM state; its low halfword, 0xE0xx,
 * is the Thumb B.N with the same imm8 as halfword offset. */
#define ARM_MOV_LR_IMM 0xe3a0e000
/* Where the Thumb branch in word 0 leads (right after the header). */
#define TK_THUMB_ENTRY_OFFSET 0x40

/* Scratch memory (stack only) after the image end, aligned to this. */
#define TK_SCRATCH_ALIGN 0x1000
#define TK_SCRATCH_SIZE 0x10000
/* A device tree larger than this is not taken into account when placing the scratch area. */
#define TK_DTB_PLACEMENT_MAX 0x10000000


/* Exit codes (SYS_EXIT_EXTENDED): 0 when every self-check passed. */
#define TK_EXIT_PASS 0
#define TK_EXIT_CRC_MISMATCH 3

#endif
