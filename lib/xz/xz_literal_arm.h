// The literal coder's eight bits on ARM, written out: a plain literal (the
// bit tree of the coder) and a matched one (after a match: the byte at rep0
// picks the half of the coder until the first bit that differs from it,
// then the plain tree goes on). Used only by the symbol loop of
// xz_dec_lzma2.cpp, which holds the range decoder in locals.
//
// One asm block decodes the whole byte, so that the range decoder stays in
// the same registers from bit to bit and gcc inserts no moves:
//  - the new range of a bit comes out in the other of two registers (range,
//    next), so that neither path of a bit moves it; eight bits end in range;
//  - a node is kept as the byte offset of its probability (2 * node);
//  - the input byte of a normalisation and the path of a 1 are out of line
//    (subsection 1 of the function's section): a bit is eleven instructions
//    for a 0, fourteen for a 1;
//  - a matched bit takes the match byte's bit with one and and one add into
//    the offset from lit + 0x100 (0 or 0x200 bytes further), and leaves for
//    the plain steps when the decoded bit differs from it.
// Every label is local to one asm block (%= numbers it).
#pragma once

#include <stdint.h>

#include "lib/xz/xz_private.h"

#if defined(__arm__)

namespace xz {

// Normalisation and one plain bit: probability at [lit + t], range in RK,
// the new range to RN. K names the step's labels.
#define XZ_ARM_PLAIN_STEP(K, RK, RN)                 \
  "cmp " RK ", #0x1000000\n\t"                       \
  "bcc .Lxz_pn" K "_%=\n"                            \
  ".Lxz_pl" K "_%=:\n\t"                             \
  "ldrh %[p], [%[lit], %[t]]\n\t"                    \
  "lsr " RN ", " RK ", #11\n\t"                      \
  "mul " RN ", %[p], " RN "\n\t"                     \
  "cmp %[code], " RN "\n\t"                          \
  "bcs .Lxz_po" K "_%=\n\t"                          \
  "rsb %[tmp], %[p], #2048\n\t"                      \
  "add %[p], %[p], %[tmp], lsr #5\n\t"               \
  "strh %[p], [%[lit], %[t]]\n\t"                    \
  "add %[t], %[t], %[t]\n"                           \
  ".Lxz_pe" K "_%=:\n\t"                             \
  ".subsection 1\n"                                  \
  ".Lxz_pn" K "_%=:\n\t"                             \
  "ldrb %[tmp], [%[in]], #1\n\t"                     \
  "lsl " RK ", " RK ", #8\n\t"                       \
  "orr %[code], %[tmp], %[code], lsl #8\n\t"         \
  "b .Lxz_pl" K "_%=\n"                              \
  ".Lxz_po" K "_%=:\n\t"                             \
  "sub %[code], %[code], " RN "\n\t"                 \
  "sub " RN ", " RK ", " RN "\n\t"                   \
  "sub %[p], %[p], %[p], lsr #5\n\t"                 \
  "strh %[p], [%[lit], %[t]]\n\t"                    \
  "add %[t], %[t], %[t]\n\t"                         \
  "add %[t], %[t], #2\n\t"                           \
  "b .Lxz_pe" K "_%=\n\t"                            \
  ".subsection 0\n\t"

// One matched bit: the match byte's bit BIT, shifted left by SH, is 0x200
// when set. A decoded bit that differs from it goes to PLAIN.
#define XZ_ARM_MATCHED_STEP(K, RK, RN, BIT, SH, PLAIN) \
  "and %[a], %[mb], #" BIT "\n\t"                    \
  "add %[a], %[t], %[a], lsl #" SH "\n\t"            \
  "cmp " RK ", #0x1000000\n\t"                       \
  "bcc .Lxz_mn" K "_%=\n"                            \
  ".Lxz_ml" K "_%=:\n\t"                             \
  "ldrh %[p], [%[half], %[a]]\n\t"                   \
  "lsr " RN ", " RK ", #11\n\t"                      \
  "mul " RN ", %[p], " RN "\n\t"                     \
  "cmp %[code], " RN "\n\t"                          \
  "bcs .Lxz_mo" K "_%=\n\t"                          \
  "rsb %[tmp], %[p], #2048\n\t"                      \
  "add %[p], %[p], %[tmp], lsr #5\n\t"               \
  "strh %[p], [%[half], %[a]]\n\t"                   \
  "cmp %[a], %[t]\n\t"                               \
  "add %[t], %[t], %[t]\n\t"                         \
  "bne " PLAIN "_%=\n"                               \
  ".Lxz_me" K "_%=:\n\t"                             \
  ".subsection 1\n"                                  \
  ".Lxz_mn" K "_%=:\n\t"                             \
  "ldrb %[tmp], [%[in]], #1\n\t"                     \
  "lsl " RK ", " RK ", #8\n\t"                       \
  "orr %[code], %[tmp], %[code], lsl #8\n\t"         \
  "b .Lxz_ml" K "_%=\n"                              \
  ".Lxz_mo" K "_%=:\n\t"                             \
  "sub %[code], %[code], " RN "\n\t"                 \
  "sub " RN ", " RK ", " RN "\n\t"                   \
  "sub %[p], %[p], %[p], lsr #5\n\t"                 \
  "strh %[p], [%[half], %[a]]\n\t"                   \
  "cmp %[a], %[t]\n\t"                               \
  "add %[t], %[t], %[t]\n\t"                         \
  "add %[t], %[t], #2\n\t"                           \
  "beq " PLAIN "_%=\n\t"                             \
  "b .Lxz_me" K "_%=\n\t"                            \
  ".subsection 0\n\t"

#define XZ_ARM_R0 "%[range]"
#define XZ_ARM_R1 "%[next]"

// The plain bits 1 to 7, each with a label (.Lxz_pK) where a matched literal
// whose bit K - 1 differed from the match byte's goes on; .Lxz_p8 is the end.
// The range of bit K is in R0 for an even K, in R1 for an odd one.
#define XZ_ARM_PLAIN_TAIL                                                     \
  ".Lxz_p1_%=:\n\t" XZ_ARM_PLAIN_STEP("1", XZ_ARM_R1, XZ_ARM_R0)              \
  ".Lxz_p2_%=:\n\t" XZ_ARM_PLAIN_STEP("2", XZ_ARM_R0, XZ_ARM_R1)              \
  ".Lxz_p3_%=:\n\t" XZ_ARM_PLAIN_STEP("3", XZ_ARM_R1, XZ_ARM_R0)              \
  ".Lxz_p4_%=:\n\t" XZ_ARM_PLAIN_STEP("4", XZ_ARM_R0, XZ_ARM_R1)              \
  ".Lxz_p5_%=:\n\t" XZ_ARM_PLAIN_STEP("5", XZ_ARM_R1, XZ_ARM_R0)              \
  ".Lxz_p6_%=:\n\t" XZ_ARM_PLAIN_STEP("6", XZ_ARM_R0, XZ_ARM_R1)              \
  ".Lxz_p7_%=:\n\t" XZ_ARM_PLAIN_STEP("7", XZ_ARM_R1, XZ_ARM_R0)              \
  ".Lxz_p8_%=:"

// Decodes a plain literal with the coder at lit; returns the last node as a
// byte offset: 2 * (0x100 + the byte).
__attribute__((always_inline)) inline uint32_t arm_plain_literal(uint16_t* lit,
                                                                 uint32_t& range, uint32_t& code,
                                                                 const uint8_t*& in) {
  uint32_t t = 2, next, p, tmp;
  __asm__(".syntax unified\n\t"
          XZ_ARM_PLAIN_STEP("0", XZ_ARM_R0, XZ_ARM_R1)
          XZ_ARM_PLAIN_TAIL
          : [range] "+r"(range), [code] "+r"(code), [in] "+r"(in), [t] "+r"(t),
            [next] "=&r"(next), [p] "=&r"(p), [tmp] "=&r"(tmp),
            "+m"(*reinterpret_cast<uint16_t(*)[kLiteralCoderSize]>(lit))
          : [lit] "r"(lit), "m"(*reinterpret_cast<const uint8_t(*)[kSymbolInputMax]>(in))
          : "cc");
  return t;
}

// Decodes a matched literal with the coder at lit and the byte at rep0
// (match_byte); returns the last node as arm_plain_literal does.
__attribute__((always_inline)) inline uint32_t arm_matched_literal(uint16_t* lit,
                                                                   uint32_t match_byte,
                                                                   uint32_t& range, uint32_t& code,
                                                                   const uint8_t*& in) {
  uint32_t t = 2, next, p, tmp, a;
  __asm__(".syntax unified\n\t"
          XZ_ARM_MATCHED_STEP("0", XZ_ARM_R0, XZ_ARM_R1, "0x80", "2", ".Lxz_p1")
          XZ_ARM_MATCHED_STEP("1", XZ_ARM_R1, XZ_ARM_R0, "0x40", "3", ".Lxz_p2")
          XZ_ARM_MATCHED_STEP("2", XZ_ARM_R0, XZ_ARM_R1, "0x20", "4", ".Lxz_p3")
          XZ_ARM_MATCHED_STEP("3", XZ_ARM_R1, XZ_ARM_R0, "0x10", "5", ".Lxz_p4")
          XZ_ARM_MATCHED_STEP("4", XZ_ARM_R0, XZ_ARM_R1, "0x08", "6", ".Lxz_p5")
          XZ_ARM_MATCHED_STEP("5", XZ_ARM_R1, XZ_ARM_R0, "0x04", "7", ".Lxz_p6")
          XZ_ARM_MATCHED_STEP("6", XZ_ARM_R0, XZ_ARM_R1, "0x02", "8", ".Lxz_p7")
          XZ_ARM_MATCHED_STEP("7", XZ_ARM_R1, XZ_ARM_R0, "0x01", "9", ".Lxz_p8")
          "b .Lxz_p8_%=\n"
          XZ_ARM_PLAIN_TAIL
          : [range] "+r"(range), [code] "+r"(code), [in] "+r"(in), [t] "+r"(t),
            [next] "=&r"(next), [p] "=&r"(p), [tmp] "=&r"(tmp), [a] "=&r"(a),
            "+m"(*reinterpret_cast<uint16_t(*)[kLiteralCoderSize]>(lit))
          : [lit] "r"(lit), [half] "r"(lit + 0x100), [mb] "r"(match_byte),
            "m"(*reinterpret_cast<const uint8_t(*)[kSymbolInputMax]>(in))
          : "cc");
  return t;
}

#undef XZ_ARM_PLAIN_STEP
#undef XZ_ARM_MATCHED_STEP
#undef XZ_ARM_PLAIN_TAIL
#undef XZ_ARM_R0
#undef XZ_ARM_R1

}  // namespace xz

#endif
