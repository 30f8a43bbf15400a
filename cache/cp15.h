/*
 * System control coprocessor (CP15) registers and maintenance operations used
 * by the boot program, with the bits it reads or writes. Usable from assembly
 * and from C++.
 *
 * Each register or operation is a macro that expands to the coprocessor
 * operands of an MRC/MCR (or MRRC/MCRR) with the transfer register in place:
 *
 *     mrc  CP15_SCTLR(r0)              @ assembly
 *     mcr  CP15_TLBIALL(r0)
 *     mcrr CP15_CNTVOFF(r0, r1)
 *
 *     asm volatile(CP15_READ(CP15_SCTLR) : "=r"(value));      // C++
 *     asm volatile(CP15_WRITE(CP15_SCTLR) :: "r"(value));
 *
 * Operations that take no address or index are written with a zero register.
 * Only #define lines outside the C++ block, so that assembly can include it.
 */
#ifndef CACHE_CP15_H
#define CACHE_CP15_H

/* ---- Identification ---------------------------------------------------- */

#define CP15_MIDR(rt) p15, 0, rt, c0, c0, 0    /* main ID */
#define CP15_CTR(rt) p15, 0, rt, c0, c0, 1     /* cache type; reads as MIDR where absent */
#define CP15_MPIDR(rt) p15, 0, rt, c0, c0, 5   /* multiprocessor affinity */
#define CP15_ID_PFR1(rt) p15, 0, rt, c0, c1, 1
#define CP15_ID_MMFR0(rt) p15, 0, rt, c0, c1, 4
#define CP15_ID_MMFR1(rt) p15, 0, rt, c0, c1, 5
#define CP15_CCSIDR(rt) p15, 1, rt, c0, c0, 0  /* size of the cache CSSELR selects */
#define CP15_CLIDR(rt) p15, 1, rt, c0, c0, 1   /* cache levels */
#define CP15_CSSELR(rt) p15, 2, rt, c0, c0, 0  /* cache size selection */

/* MIDR fields. */
#define MIDR_IMPLEMENTER_SHIFT 24
#define MIDR_IMPLEMENTER_MASK 0xFF
#define MIDR_VARIANT_SHIFT 20
#define MIDR_VARIANT_MASK 0xF
#define MIDR_ARCHITECTURE_SHIFT 16
#define MIDR_ARCHITECTURE_MASK 0xF
#define MIDR_PART_SHIFT 4
#define MIDR_PART_MASK 0xFFF
#define MIDR_REVISION_MASK 0xF
#define MIDR_ARCHITECTURE_CPUID 0xF /* identification through the CPUID registers */

/* CTR, ARMv7 layout (bits 31:29 = 0b100): smallest data-cache line, log2 of words. */
#define CTR_FORMAT_SHIFT 29
#define CTR_FORMAT_MASK 0x7
#define CTR_FORMAT_ARMV7 0x4
#define CTR_DMINLINE_SHIFT 16
#define CTR_DMINLINE_MASK 0xF
#define CTR_DMINLINE_UNIT 4       /* DminLine counts words: line = 4 << DminLine bytes */
/* CTR, older layout (bits 31:29 = 0b000): data-cache size and line length. */
#define CTR_DSIZE_SIZE_SHIFT 18  /* bits 20:18: data cache is 512 << size bytes */
#define CTR_DSIZE_SIZE_MASK 0x7
#define CTR_DSIZE_M_BIT (1 << 14) /* size multiplier: the cache is 1.5 times as big */
#define CTR_DSIZE_LEN_SHIFT 12   /* bits 13:12: line is 8 << len bytes */
#define CTR_DSIZE_LEN_MASK 0x3
#define CTR_DSIZE_LEN_UNIT 8      /* line = 8 << len bytes */

/* ID_MMFR0 bits 3:0: VMSA support (0 = no MMU). */
#define ID_MMFR0_VMSA_MASK 0xF
/* ID_MMFR1 bits 19:16: level 1 maintenance of the whole cache (0 = none). */
#define ID_MMFR1_L1_WHOLE_CACHE_SHIFT 16
#define ID_MMFR1_L1_WHOLE_CACHE_MASK 0xF
/* ID_PFR1 bits 31:28: GIC system-register interface (0 = absent). */
#define ID_PFR1_GIC_SHIFT 28
#define ID_PFR1_GIC_MASK 0xF

/* ---- System control ---------------------------------------------------- */

#define CP15_SCTLR(rt) p15, 0, rt, c1, c0, 0

#define SCTLR_M_BIT (1 << 0)        /* MMU (or protection unit) enable */
#define SCTLR_A_BIT (1 << 1)        /* alignment checking */
#define SCTLR_C_BIT (1 << 2)        /* data or unified cache enable */
#define SCTLR_W_BIT (1 << 3)        /* write buffer enable (older cores) */
#define SCTLR_BIT4 (1 << 4)         /* should-be-one on older cores */
#define SCTLR_BIT5 (1 << 5)         /* should-be-one on cores before ARMv7 */
#define SCTLR_CP15BEN_BIT (1 << 5)  /* ARMv7: CP15 barrier operations enabled */
#define SCTLR_ITD_BIT (1 << 7)      /* IT instruction disable */
#define SCTLR_SED_BIT (1 << 8)      /* SETEND disable */
#define SCTLR_I_BIT (1 << 12)       /* instruction cache enable */
#define SCTLR_RR_BIT (1 << 14)      /* round-robin cache replacement */
#define SCTLR_WXN_BIT (1 << 19)     /* writable means execute-never */
#define SCTLR_UWXN_BIT (1 << 20)    /* unprivileged writable means execute-never */
#define SCTLR_U_BIT (1 << 22)       /* ARMv6 unaligned access model */
#define SCTLR_TRE_BIT (1 << 28)     /* TEX remap */
#define SCTLR_TE_BIT (1 << 30)      /* exceptions taken in Thumb state */

/* ---- Translation table control (short descriptors) --------------------- */

#define CP15_TTBR0(rt) p15, 0, rt, c2, c0, 0
#define CP15_TTBCR(rt) p15, 0, rt, c2, c0, 2
#define CP15_DACR(rt) p15, 0, rt, c3, c0, 0

#define TTBCR_N_MASK 0x7            /* bits 2:0: TTBR0/TTBR1 split */
#define TTBCR_PD0_BIT (1 << 4)      /* no table walks through TTBR0 */
#define TTBCR_EAE_BIT (1 << 31)     /* long descriptors */

#define DACR_ALL_MANAGER 0xFFFFFFFF        /* every domain manager: no permission checks */
#define DACR_DOMAIN0_CLIENT 0xFFFFFFFD     /* domain 0 client, 1-15 manager */

/* First-level section descriptor. */
#define SECTION_SHIFT 20                   /* one section is 1 MiB */
#define SECTION_SIZE (1 << SECTION_SHIFT)
#define SECTION_COUNT 4096
#define SECTION_TYPE 0x2                   /* bits 1:0 = 0b10 */
#define SECTION_B_BIT (1 << 2)             /* bufferable */
#define SECTION_C_BIT (1 << 3)             /* cacheable */
#define SECTION_XN_BIT (1 << 4)            /* execute-never on ARMv7; should-be-one before */
#define SECTION_DOMAIN_SHIFT 5             /* bits 8:5 */
#define SECTION_AP_RW (0x3 << 10)          /* read and write at every privilege level */
/* Section attributes handed to the identity-map builder. */
#define SECTION_ATTR_CACHED_LEGACY (SECTION_XN_BIT | SECTION_C_BIT | SECTION_B_BIT | SECTION_TYPE) /* 0x1E */
#define SECTION_ATTR_CACHED_EXEC (SECTION_C_BIT | SECTION_B_BIT | SECTION_TYPE)                    /* 0x0E */

/* ---- Protection unit (ARMv4/ARMv5 cores without an MMU) ---------------- */

#define CP15_MPU_DCACHEABLE(rt) p15, 0, rt, c2, c0, 0   /* data cacheable bits, one per region */
#define CP15_MPU_ICACHEABLE(rt) p15, 0, rt, c2, c0, 1   /* instruction cacheable bits */
#define CP15_MPU_CACHEABLE CP15_MPU_DCACHEABLE          /* unified-cache cores */
#define CP15_MPU_BUFFERABLE(rt) p15, 0, rt, c3, c0, 0   /* write-buffer (bufferable) bits */
#define CP15_MPU_DATA_AP(rt) p15, 0, rt, c5, c0, 0      /* data access permissions */
#define CP15_MPU_INSN_AP(rt) p15, 0, rt, c5, c0, 1      /* instruction access permissions */
#define CP15_MPU_AP CP15_MPU_DATA_AP                    /* unified-cache cores */
#define CP15_MPU_REGION7_DATA(rt) p15, 0, rt, c6, c7, 0 /* region 7 (data or unified) */
#define CP15_MPU_REGION7_INSN(rt) p15, 0, rt, c6, c7, 1 /* region 7 (instruction) */

#define MPU_REGION_ENABLE_BIT (1 << 0)
#define MPU_REGION_SIZE_SHIFT 1             /* bits 5:1: region of 2 << size bytes */
#define MPU_REGION_SIZE_4GIB 31
#define MPU_REGION_4GIB_AT_0 ((MPU_REGION_SIZE_4GIB << MPU_REGION_SIZE_SHIFT) | MPU_REGION_ENABLE_BIT) /* 0x3F */
#define MPU_REGION7_BIT (1 << 7)            /* region 7 in the cacheable/bufferable registers */
#define MPU_REGION7_AP_FULL (0x3 << 14)     /* region 7 full access */
/* Control register: protection unit, data cache, write buffer, bit 5, instruction cache. */
#define MPU_SCTLR_ON (SCTLR_M_BIT | SCTLR_C_BIT | SCTLR_W_BIT | SCTLR_BIT5)

/* ---- Cache and branch-predictor maintenance (operand zero unless noted) - */

#define CP15_IDCACHE_INVALIDATE_OLD(rt) p15, 0, rt, c7, c0, 0  /* invalidate entire cache, older form */
#define CP15_ICIALLU(rt) p15, 0, rt, c7, c5, 0                 /* invalidate entire instruction cache */
#define CP15_ISB(rt) p15, 0, rt, c7, c5, 4                     /* CP15ISB / flush prefetch buffer */
#define CP15_BPIALL(rt) p15, 0, rt, c7, c5, 6                  /* invalidate entire branch predictor */
#define CP15_DCACHE_INVALIDATE(rt) p15, 0, rt, c7, c6, 0       /* invalidate entire data cache */
#define CP15_IDCACHE_INVALIDATE(rt) p15, 0, rt, c7, c7, 0      /* invalidate instruction and data caches */
#define CP15_DSB(rt) p15, 0, rt, c7, c10, 4                    /* CP15DSB / drain write buffer */
#define CP15_DCACHE_CLEAN_INVALIDATE(rt) p15, 0, rt, c7, c14, 0 /* clean and invalidate entire data cache */
#define CP15_DCCIMVAC(rt) p15, 0, rt, c7, c14, 1               /* clean and invalidate line by address */
#define CP15_DCCISW(rt) p15, 0, rt, c7, c14, 2                 /* clean and invalidate line by set/way (index) */
#define CP15_DCACHE_TEST_CLEAN_INVALIDATE(rt) p15, 0, rt, c7, c14, 3 /* read into the flags: Z when clean */
#define CP15_UCACHE_CLEAN_INVALIDATE(rt) p15, 0, rt, c7, c15, 0 /* clean and invalidate entire unified cache */
#define CP15_TLBIALL(rt) p15, 0, rt, c8, c7, 0                 /* invalidate entire TLB */

/* Operand of the by-index clean of a protection-unit core: 64 indices, 8 segments. */
#define DCACHE_INDEX_SHIFT 26
#define DCACHE_INDEX_COUNT 64
#define DCACHE_SEGMENT_SHIFT 5
#define DCACHE_SEGMENT_COUNT 8

/* ---- Exception vectors and faults (PL1) -------------------------------- */

#define CP15_VBAR(rt) p15, 0, rt, c12, c0, 0
#define CP15_DFSR(rt) p15, 0, rt, c5, c0, 0     /* data fault status (MMU cores) */
#define CP15_IFSR(rt) p15, 0, rt, c5, c0, 1     /* instruction fault status */
#define CP15_DFAR(rt) p15, 0, rt, c6, c0, 0     /* data fault address */
#define CP15_IFAR(rt) p15, 0, rt, c6, c0, 2     /* instruction fault address */

/* ---- Performance monitors (ARMv7) --------------------------------------- */

#define CP15_PMCR(rt) p15, 0, rt, c9, c12, 0
#define CP15_PMCNTENSET(rt) p15, 0, rt, c9, c12, 1
#define CP15_PMSELR(rt) p15, 0, rt, c9, c12, 5
#define CP15_PMCCNTR(rt) p15, 0, rt, c9, c13, 0
#define CP15_PMXEVTYPER(rt) p15, 0, rt, c9, c13, 1
#define CP15_PMXEVCNTR(rt) p15, 0, rt, c9, c13, 2

#define PMCR_E_BIT (1 << 0)            /* counters enabled */
#define PMCR_P_BIT (1 << 1)            /* reset the event counters */
#define PMCR_C_BIT (1 << 2)            /* reset the cycle counter */
#define PMCNTEN_CYCLE_BIT (1u << 31)   /* the cycle counter in PMCNTENSET */
#define PMU_EVENT_INSTRUCTIONS 0x08    /* instructions architecturally executed */

/* ---- Generic timer ----------------------------------------------------- */

#define CP15_CNTFRQ(rt) p15, 0, rt, c14, c0, 0
#define CP15_CNTVOFF(rt, rt2) p15, 4, rt, rt2, c14             /* 64-bit, MCRR/MRRC */
#define CP15_CNTVCT(rt, rt2) p15, 1, rt, rt2, c14              /* 64-bit, MRRC */

/* ---- HYP mode (virtualization extensions) ------------------------------- */

#define CP15_VPIDR(rt) p15, 4, rt, c0, c0, 0    /* MIDR seen by PL1 */
#define CP15_VMPIDR(rt) p15, 4, rt, c0, c0, 5   /* MPIDR seen by PL1 */
#define CP15_HSCTLR(rt) p15, 4, rt, c1, c0, 0
#define CP15_HCR(rt) p15, 4, rt, c1, c1, 0
#define CP15_HDCR(rt) p15, 4, rt, c1, c1, 1
#define CP15_HCPTR(rt) p15, 4, rt, c1, c1, 2
#define CP15_HSTR(rt) p15, 4, rt, c1, c1, 3
#define CP15_HVBAR(rt) p15, 4, rt, c12, c0, 0
#define CP15_ICC_HSRE(rt) p15, 4, rt, c12, c9, 5
#define CP15_ICH_HCR(rt) p15, 4, rt, c12, c11, 0
#define CP15_CNTHCTL(rt) p15, 4, rt, c14, c1, 0

#define HSCTLR_M_BIT (1 << 0)
#define HSCTLR_C_BIT (1 << 2)
#define HSCTLR_TE_BIT (1 << 30)
#define HDCR_HPMN_MASK 0x1F
#define ICC_HSRE_SRE_BIT (1 << 0)
#define ICC_HSRE_ENABLE_BIT (1 << 3)

/* ---- Barrier and exception instructions as encodings -------------------
 * For code assembled for an older instruction set that runs these only on
 * the cores that have them. */
#define ARM_ISB_SY_ENCODING 0xF57FF06F
#define ARM_DSB_SY_ENCODING 0xF57FF04F
#define ARM_HVC_0_ENCODING 0xE1400070
#define ARM_ERET_ENCODING 0xE160006E

#if !defined(__ASSEMBLER__)
/* Turn a register macro into the operand text of an inline MRC/MCR. */
#define CP15_STRINGIFY_(...) #__VA_ARGS__
#define CP15_STRINGIFY(...) CP15_STRINGIFY_(__VA_ARGS__)
#define CP15_READ(reg) "mrc " CP15_STRINGIFY(reg(%0))
#define CP15_WRITE(reg) "mcr " CP15_STRINGIFY(reg(%0))
#endif

#endif
