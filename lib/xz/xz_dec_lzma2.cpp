// LZMA2 decoding into a flat output buffer that is also the dictionary.
//
// The output of a block is one contiguous range, so a match is a copy from
// out - distance - 1 with no wrap-around; the only checks a symbol needs are
// "the distance reaches no further back than the dictionary start" and "the
// match ends inside the chunk". The range decoder's variables, the LZMA state
// and the last distance live in locals for the whole hot loop, and the loop
// never tests for the end of the input: it runs only while a whole symbol's
// worth of input (kSymbolInputMax bytes) is readable, and the last bytes of
// a chunk near the end of the input are decoded from a zero-padded copy.
#include <stddef.h>
#include <stdint.h>

#include "lib/xz/xz_literal_arm.h"
#include "lib/xz/xz_port.h"
#include "lib/xz/xz_private.h"

namespace xz {
namespace {

constexpr uint32_t kTopValue = 1u << 24;
constexpr uint32_t kProbBits = 11;
constexpr uint32_t kProbInit = 1u << (kProbBits - 1);
constexpr uint32_t kMoveBits = 5;
constexpr uint32_t kMatchLenMin = 2;
constexpr uint32_t kLiteralStates = 7;  // states below this follow a literal
constexpr uint32_t kDistModelEnd = 14;  // first slot with direct bits
constexpr uint32_t kAlignBits = 4;

// State after a literal, indexed by the state before it.
constexpr uint8_t kNextAfterLiteral[kStates] = {0, 0, 0, 0, 1, 2, 3, 4, 5, 6, 4, 5};

void reset_state(lzma2_dec* s) {
  const uint32_t count = kProbLiteral + (kLiteralCoderSize << (s->lc + s->lp));
  for (uint32_t i = 0; i < count; ++i) {
    s->probs[i] = kProbInit;
  }
  s->state = 0;
  s->rep0 = s->rep1 = s->rep2 = s->rep3 = 0;
}

// The properties byte (pb * 5 + lp) * 9 + lc; LZMA2 allows lc + lp <= 4.
bool set_properties(lzma2_dec* s, uint32_t props) {
  if (props >= 9 * 5 * 5) {
    return false;
  }
  s->lc = props % 9;
  props /= 9;
  s->lp = props % 5;
  s->pb = props / 5;
  return s->lc + s->lp <= kLcLpMax;
}

// Range decoder and symbol loop of one LZMA chunk.
struct chunk_cursor {
  const uint8_t* in;
  uint8_t* out;
  uint32_t range;
  uint32_t code;
};

// Stores a probability (below 2^11). On ARM the store is written out: gcc
// otherwise zero-extends the value before its 16-bit store in both arms of
// every conditionally executed bit, two wasted instructions per bit.
inline void store_prob(uint16_t* p, uint32_t value) {
#if defined(__arm__)
  __asm__("strh %1, %0" : "=m"(*p) : "r"(value));
#else
  *p = static_cast<uint16_t>(value);
#endif
}

// The same for base[index], the form of every bit tree: the load before it
// already has base and 2 * index in registers, and ARM's register-offset
// halfword store takes them as they are, where a plain "m" operand would
// need their sum in a register of its own (one more instruction per bit).
// The memory operand covers everything from base on: the store may write
// any probability there, so no load of one is moved across it.
inline void store_prob_at(uint16_t* base, uint32_t index, uint32_t value) {
#if defined(__arm__)
  __asm__("strh %1, [%2, %3]"
          : "+m"(*reinterpret_cast<uint16_t(*)[kProbCount]>(base))
          : "r"(value), "r"(base), "r"(index * 2));
#else
  base[index] = static_cast<uint16_t>(value);
#endif
}

// Normalisation before every decoded bit: at most one byte, because a bit
// never shrinks the range by more than a factor 2^11 / 31 < 2^8 below 2^24.
//
// On ARM the byte is read out of line: only one bit in ten or more needs it
// (each normalisation takes a whole input byte), so a compare and a branch
// not taken (two instructions) are cheaper than the three conditionally
// executed ones gcc writes. The reading code goes to subsection 1 of the
// function's section, after the function's own code, and jumps back.
#if defined(__arm__)
#define RC_NORMALIZE()                                                            \
  do {                                                                            \
    uint32_t byte_;                                                               \
    __asm__(".syntax unified\n\t"                                                  \
            "cmp %[range], #0x1000000\n\t"                                        \
            "bcc 3f\n"                                                             \
            "2:\n\t"                                                               \
            ".subsection 1\n"                                                      \
            "3:\n\t"                                                               \
            "ldrb %[byte], [%[in]], #1\n\t"                                        \
            "lsl %[range], %[range], #8\n\t"                                       \
            "orr %[code], %[byte], %[code], lsl #8\n\t"                            \
            "b 2b\n\t"                                                             \
            ".subsection 0"                                                       \
            : [range] "+r"(range), [code] "+r"(code), [in] "+r"(in), [byte] "=&r"(byte_) \
            : "m"(*in)                                                            \
            : "cc");                                                              \
  } while (0)
#else
#define RC_NORMALIZE()                                  \
  do {                                                  \
    if (range < kTopValue) {                            \
      range <<= 8;                                      \
      code = (code << 8) | *in++;                       \
    }                                                   \
  } while (0)
#endif

// Decodes one bit with probability *p; runs ZERO or ONE.
#define RC_BIT(p, ZERO, ONE)                                            \
  do {                                                                  \
    RC_NORMALIZE();                                                     \
    uint32_t prob_ = *(p);                                              \
    const uint32_t bound_ = (range >> kProbBits) * prob_;               \
    if (code < bound_) {                                                \
      range = bound_;                                                   \
      store_prob((p), prob_ + (((1u << kProbBits) - prob_) >> kMoveBits)); \
      ZERO;                                                             \
    } else {                                                            \
      range -= bound_;                                                  \
      code -= bound_;                                                   \
      store_prob((p), prob_ - (prob_ >> kMoveBits));                   \
      ONE;                                                              \
    }                                                                   \
  } while (0)

// The same with probability base[index], stored back with store_prob_at.
#define RC_BIT_AT(base, index, ZERO, ONE)                                          \
  do {                                                                             \
    RC_NORMALIZE();                                                                \
    const uint32_t at_ = (index);                                                  \
    uint32_t prob_ = (base)[at_];                                                  \
    const uint32_t bound_ = (range >> kProbBits) * prob_;                          \
    if (code < bound_) {                                                           \
      range = bound_;                                                              \
      store_prob_at((base), at_, prob_ + (((1u << kProbBits) - prob_) >> kMoveBits)); \
      ZERO;                                                                        \
    } else {                                                                       \
      range -= bound_;                                                             \
      code -= bound_;                                                              \
      store_prob_at((base), at_, prob_ - (prob_ >> kMoveBits));                    \
      ONE;                                                                         \
    }                                                                              \
  } while (0)

// Decodes one bit with probability *p without a branch on its value: mask_
// becomes all ones for a 1 and 0 for a 0, and BODY uses it. Bit trees (the
// literal's eight bits above all) have bits no predictor can guess, so on
// x86 arithmetic selects are much cheaper than mispredicted jumps (written
// with masks: gcc turns ?: on the bit back into jumps); ARM gets the same
// from conditional execution of the plain form.
//
// range: bound for a 0, range - bound = bound + (range - 2 bound) for a 1.
// The probability update in one formula: a 0 adds (2048 - p) >> 5, a 1
// subtracts p >> 5. For p <= 2017 (the largest value a probability reaches),
// (2048 - p) >> 5 == -((p - 2017) >> 5) with an arithmetic shift, so both are
// p - ((p - k) >> 5) with k = 2017 for a 0 and k = 0 for a 1.
#define RC_BIT_MASK(p, BODY) RC_BIT_MASK_V(p, *(p), BODY)

// The same with the probability's value already loaded (pv); stores to p.
#define RC_BIT_MASK_V(p, pv, BODY)                                                 \
  do {                                                                             \
    RC_NORMALIZE();                                                                \
    const uint32_t prob_ = (pv);                                                   \
    const uint32_t bound_ = (range >> kProbBits) * prob_;                          \
    const uint32_t mask_ = 0u - static_cast<uint32_t>(code >= bound_);             \
    range = bound_ + ((range - 2 * bound_) & mask_);                               \
    code -= bound_ & mask_;                                                        \
    *(p) = static_cast<uint16_t>(                                                  \
        prob_ - static_cast<uint32_t>(                                             \
                    static_cast<int32_t>(prob_ - (~mask_ & 2017u)) >> kMoveBits)); \
    BODY;                                                                          \
  } while (0)

// One step down a bit tree: node = 2 * node + bit. A node variable holds
// the node number shifted left by kNodeShift: on ARM the byte offset of its
// probability (see below), elsewhere the number itself. kNodeRoot is the
// first node, NODE_VALUE the number of a node n levels down, less 2^n.
#if defined(__arm__)
constexpr uint32_t kNodeShift = 1;
#else
constexpr uint32_t kNodeShift = 0;
#endif
constexpr uint32_t kNodeRoot = 1u << kNodeShift;
#define NODE_VALUE(node, n) (((node) >> kNodeShift) - (1u << (n)))

#if XZ_X86
#define RC_TREE_STEP(probs, sym) RC_BIT_MASK((probs) + (sym), (sym) = ((sym) << 1) - mask_)
#elif defined(__arm__)
// Written out: the node's probability is loaded and stored at base + node
// (a byte offset, so that no instruction scales it), the input byte is read
// out of line as in RC_NORMALIZE, and so is the path of a 1. The new range
// comes out in a register of its own, so that neither path moves it. Twelve
// instructions for a 0, fourteen for a 1, where gcc's form takes fifteen or
// more. The memory operand covers the probabilities from base on.
//
// RC_ARM_BIT_STEP is that step with ONE_EXTRA (assembly text) added to the
// path of a 1 and EXTRA_OUT / EXTRA_IN (", operand..." or nothing) added to
// the operands; RC_TREE_STEP adds nothing, RC_REVERSE_STEP sets a bit of
// the distance.
#define RC_ARM_BIT_STEP(probs, node_var, ONE_EXTRA, EXTRA_OUT, EXTRA_IN)             \
  do {                                                                               \
    uint32_t next_, prob_, tmp_;                                                     \
    __asm__(".syntax unified\n\t"                                                     \
            "cmp %[range], #0x1000000\n\t"                                           \
            "bcc 3f\n"                                                                \
            "2:\n\t"                                                                  \
            "ldrh %[prob], [%[base], %[node]]\n\t"                                    \
            "lsr %[next], %[range], #11\n\t"                                          \
            "mul %[next], %[prob], %[next]\n\t"                                       \
            "cmp %[code], %[next]\n\t"                                                \
            "bcs 4f\n\t"                                                              \
            "rsb %[tmp], %[prob], #2048\n\t"                                          \
            "add %[prob], %[prob], %[tmp], lsr #5\n\t"                                \
            "strh %[prob], [%[base], %[node]]\n\t"                                    \
            "add %[node], %[node], %[node]\n"                                          \
            "5:\n\t"                                                                  \
            ".subsection 1\n"                                                         \
            "3:\n\t"                                                                  \
            "ldrb %[tmp], [%[in]], #1\n\t"                                            \
            "lsl %[range], %[range], #8\n\t"                                          \
            "orr %[code], %[tmp], %[code], lsl #8\n\t"                                \
            "b 2b\n"                                                                  \
            "4:\n\t"                                                                  \
            "sub %[code], %[code], %[next]\n\t"                                       \
            "sub %[next], %[range], %[next]\n\t"                                      \
            "sub %[prob], %[prob], %[prob], lsr #5\n\t"                               \
            "strh %[prob], [%[base], %[node]]\n\t"                                    \
            "add %[node], %[node], %[node]\n\t"                                       \
            "add %[node], %[node], #2\n\t"                                            \
            ONE_EXTRA                                                                \
            "b 5b\n\t"                                                                \
            ".subsection 0"                                                          \
            : [range] "+r"(range), [code] "+r"(code), [in] "+r"(in), [node] "+r"(node_var), \
              [next] "=&r"(next_), [prob] "=&r"(prob_), [tmp] "=&r"(tmp_),             \
              "+m"(*reinterpret_cast<uint16_t(*)[kProbCount]>(probs)) EXTRA_OUT       \
            : [base] "r"(probs), "m"(*in) EXTRA_IN                                   \
            : "cc");                                                                 \
    range = next_;                                                                   \
  } while (0)
#define XZ_NO_OPERANDS
#define XZ_DIST_OPERAND(dist_var) , [dist] "+r"(dist_var)
#define XZ_BIT_OPERAND(mask_value) , [bit] "rI"(mask_value)
#define RC_TREE_STEP(probs, node_var) RC_ARM_BIT_STEP(probs, node_var, "", XZ_NO_OPERANDS, XZ_NO_OPERANDS)
// One step of a reverse bit tree: a 1 also sets bit (a mask) in dist.
#define RC_REVERSE_STEP(probs, node_var, dist_var, mask_value)                              \
  RC_ARM_BIT_STEP(probs, node_var, "orr %[dist], %[dist], %[bit]\n\t", XZ_DIST_OPERAND(dist_var), \
                  XZ_BIT_OPERAND(mask_value))
#else
#define RC_TREE_STEP(probs, sym) RC_BIT_AT(probs, sym, (sym) <<= 1, (sym) = ((sym) << 1) + 1)
#endif
#if !defined(__arm__)
#define RC_REVERSE_STEP(probs, sym, dist_var, bit) \
  RC_BIT_AT(probs, sym, (sym) <<= 1, (sym) = ((sym) << 1) + 1; (dist_var) |= (bit))
#endif

// Value of a 3-bit tree (0..7).
#define RC_TREE3(probs, out_value)  \
  do {                              \
    uint32_t t_ = kNodeRoot;        \
    RC_TREE_STEP(probs, t_);        \
    RC_TREE_STEP(probs, t_);        \
    RC_TREE_STEP(probs, t_);        \
    (out_value) = NODE_VALUE(t_, 3); \
  } while (0)

// Length coder at offset base: 0..271 (to be added to kMatchLenMin).
#define RC_LENGTH(base, pos_state, out_len)                              \
  do {                                                                   \
    uint16_t* const l_ = probs + (base);                                 \
    RC_BIT(l_ + kLenChoice, RC_TREE3(l_ + kLenLow + (pos_state) * 8, out_len), \
      RC_BIT(l_ + kLenChoice2,                                           \
        RC_TREE3(l_ + kLenMid + (pos_state) * 8, out_len); (out_len) += 8, \
        {                                                                \
          uint32_t h_ = kNodeRoot;                                       \
          RC_TREE_STEP(l_ + kLenHigh, h_);                               \
          RC_TREE_STEP(l_ + kLenHigh, h_);                               \
          RC_TREE_STEP(l_ + kLenHigh, h_);                               \
          RC_TREE_STEP(l_ + kLenHigh, h_);                               \
          RC_TREE_STEP(l_ + kLenHigh, h_);                               \
          RC_TREE_STEP(l_ + kLenHigh, h_);                               \
          RC_TREE_STEP(l_ + kLenHigh, h_);                               \
          RC_TREE_STEP(l_ + kLenHigh, h_);                               \
          (out_len) = NODE_VALUE(h_, 8) + 16;                            \
        }));                                                             \
  } while (0)

#if XZ_X86
#define RC_MATCHED_BIT(lit, idx, sym, offs, mbit) \
  RC_BIT_MASK((lit) + (idx), (sym) = ((sym) << 1) - mask_; (offs) &= ~((mbit) ^ mask_))
#else
#define RC_MATCHED_BIT(lit, idx, sym, offs, mbit) \
  RC_BIT_AT(lit, idx, (sym) <<= 1; (offs) &= ~(mbit), (sym) = ((sym) << 1) + 1; (offs) &= (mbit))
#endif

// One step of a matched literal: the bit of the byte at rep0 selects which
// half of the coder to use until the first bit that differs from it.
#define RC_MATCHED_STEP(lit, sym, match_byte, offs)                    \
  do {                                                                 \
    (match_byte) <<= 1;                                                \
    const uint32_t mbit_ = (match_byte) & (offs);                      \
    RC_MATCHED_BIT(lit, (offs) + mbit_ + (sym), sym, offs, mbit_);     \
  } while (0)

#if XZ_X86
// Bit trees with the next level loaded ahead: while bit k is being decoded
// from prob (node idx), both possible children's probabilities are loaded,
// and the bit only selects one of them. The load latency then overlaps the
// multiply instead of adding to every bit of the chain. NEXT is false for
// a tree's last bit, whose children lie outside it.
#define XZ_TREE_LOOKAHEAD 1

// Plain tree: node sym, children 2 * sym and 2 * sym + 1.
#define RC_TREE_AHEAD(tree, sym, prob, NEXT)                                  \
  do {                                                                        \
    uint32_t c0_ = 0, c1_ = 0;                                                \
    if (NEXT) {                                                               \
      c0_ = (tree)[2 * (sym)];                                                \
      c1_ = (tree)[2 * (sym) + 1];                                            \
    }                                                                         \
    RC_BIT_MASK_V((tree) + (sym), prob, (sym) = ((sym) << 1) - mask_;                 \
                (prob) = c0_ ^ ((c0_ ^ c1_) & mask_));                        \
  } while (0)

// Matched literal: node offs + mbit + sym, where mbit is the match byte's
// bit under offs; a 0 keeps offs & ~mbit, a 1 keeps offs & mbit.
#define RC_MATCHED_AHEAD(lit, sym, idx, prob, match_byte, offs, mbit, NEXT)  \
  do {                                                                        \
    const uint32_t mb_ = (match_byte) << 1;                                   \
    const uint32_t o0_ = (offs) & ~(mbit);                                    \
    const uint32_t o1_ = (offs) & (mbit);                                     \
    const uint32_t i0_ = o0_ + (mb_ & o0_) + 2 * (sym);                       \
    const uint32_t i1_ = o1_ + (mb_ & o1_) + 2 * (sym) + 1;                   \
    uint32_t c0_ = 0, c1_ = 0;                                                \
    if (NEXT) {                                                               \
      c0_ = (lit)[i0_];                                                       \
      c1_ = (lit)[i1_];                                                       \
    }                                                                         \
    RC_BIT_MASK_V((lit) + (idx), prob, (sym) = ((sym) << 1) - mask_;                  \
                (prob) = c0_ ^ ((c0_ ^ c1_) & mask_);                         \
                (idx) = i0_ ^ ((i0_ ^ i1_) & mask_);                          \
                (offs) = o0_ ^ ((o0_ ^ o1_) & mask_));                        \
    (match_byte) = mb_;                                                       \
    (mbit) = mb_ & (offs);                                                    \
  } while (0)

// The eight bits of a plain literal.
#define RC_TREE_AHEAD_LITERAL(lit, sym, prob) \
  do {                                         \
    RC_TREE_AHEAD(lit, sym, prob, true);       \
    RC_TREE_AHEAD(lit, sym, prob, true);       \
    RC_TREE_AHEAD(lit, sym, prob, true);       \
    RC_TREE_AHEAD(lit, sym, prob, true);       \
    RC_TREE_AHEAD(lit, sym, prob, true);       \
    RC_TREE_AHEAD(lit, sym, prob, true);       \
    RC_TREE_AHEAD(lit, sym, prob, true);       \
    RC_TREE_AHEAD(lit, sym, prob, false);      \
  } while (0)
#else
#define XZ_TREE_LOOKAHEAD 0
#endif

enum class chunk_result { done, need_tail, corrupt };

// Decodes symbols until out reaches out_end or in passes in_stop. The caller
// guarantees that in_stop + kSymbolInputMax bytes are readable. dict_start is
// the first byte of the dictionary (positions count from it).
//
// kDefault: the properties are lc = 3, lp = 0, pb = 2 (what every preset of
// the common encoder writes), known at compile time: the literal coder and
// the position state then cost a few instructions less per symbol and their
// masks no registers (on ARM, fewer of the loop's values live on the stack).
template <bool kDefault>
chunk_result decode_symbols(lzma2_dec* s, chunk_cursor* c, const uint8_t* in_stop,
                            uint8_t* const out_end, const uint8_t* const dict_start) {
  const uint8_t* in = c->in;
  uint8_t* out = c->out;
  uint32_t range = c->range;
  uint32_t code = c->code;
  uint32_t state = s->state;
  uint32_t rep0 = s->rep0;
  uint16_t* const probs = s->probs;
  const uint32_t pb_mask = kDefault ? 3 : (1u << s->pb) - 1;
  const uint32_t lc = kDefault ? 3 : s->lc;
  // Literal coder index = ((pos << 8) + prev) masked to the lp position bits
  // and the lc high bits of the previous byte, then shifted into place:
  // ((((pos << 8) + prev) & lit_mask) << lc) * 3 == coder number * 0x300.
  const uint32_t lit_mask = (0x100u << (kDefault ? 0 : s->lp)) - (0x100u >> lc);
  uint16_t* const lit_probs = probs + kProbLiteral;
  const uintptr_t dict_base = reinterpret_cast<uintptr_t>(dict_start);
  chunk_result result = chunk_result::done;

  while (out < out_end) {
    if (in > in_stop) {
      result = chunk_result::need_tail;
      break;
    }
    const uint32_t pos = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(out) - dict_base);
    const uint32_t pos_state = pos & pb_mask;
    const uint32_t i_match = kProbIsMatch + (state << 4) + pos_state;
    RC_NORMALIZE();
    {
      uint32_t prob = probs[i_match];
      const uint32_t bound = (range >> kProbBits) * prob;
      if (code < bound) {
        range = bound;
        store_prob_at(probs, i_match, prob + (((1u << kProbBits) - prob) >> kMoveBits));
        // Literal.
        // (pos is in a register already; dict_start may not be.)
        const uint32_t prev = pos != 0 ? out[-1] : 0;
        // With the default properties the coder is the previous byte's top
        // three bits: 0x300 * (prev >> 5) == 24 * (prev & 0xE0).
        uint16_t* const lit =
            kDefault ? lit_probs + 24 * (prev & 0xE0)
                     : lit_probs + 3 * ((((pos << 8) + prev) & lit_mask) << lc);
        uint32_t sym = 1;
#if XZ_TREE_LOOKAHEAD
        if (state < kLiteralStates) {
          uint32_t prob_sym = lit[1];
          RC_TREE_AHEAD_LITERAL(lit, sym, prob_sym);
        } else {
          uint32_t match_byte = out[-static_cast<ptrdiff_t>(rep0) - 1];
          uint32_t offs = 0x100;
          uint32_t mbit = (match_byte << 1) & offs;
          match_byte <<= 1;
          uint32_t idx = offs + mbit + 1;
          uint32_t prob_sym = lit[idx];
          RC_MATCHED_AHEAD(lit, sym, idx, prob_sym, match_byte, offs, mbit, true);
          RC_MATCHED_AHEAD(lit, sym, idx, prob_sym, match_byte, offs, mbit, true);
          RC_MATCHED_AHEAD(lit, sym, idx, prob_sym, match_byte, offs, mbit, true);
          RC_MATCHED_AHEAD(lit, sym, idx, prob_sym, match_byte, offs, mbit, true);
          RC_MATCHED_AHEAD(lit, sym, idx, prob_sym, match_byte, offs, mbit, true);
          RC_MATCHED_AHEAD(lit, sym, idx, prob_sym, match_byte, offs, mbit, true);
          RC_MATCHED_AHEAD(lit, sym, idx, prob_sym, match_byte, offs, mbit, true);
          RC_MATCHED_AHEAD(lit, sym, idx, prob_sym, match_byte, offs, mbit, false);
        }
#elif defined(__arm__)
        // After a match the byte at rep0 predicts the literal (see
        // xz_literal_arm.h). rep0 < pos holds: every match was checked
        // against the dictionary start.
        sym = state < kLiteralStates
                  ? arm_plain_literal(lit, range, code, in)
                  : arm_matched_literal(lit, out[-static_cast<ptrdiff_t>(rep0) - 1], range, code, in);
#else
        // After a match the byte at rep0 predicts the literal, until the
        // first bit that differs from it (offs becomes 0); the bits after
        // that are those of a plain literal, decoded by the plain tree's
        // steps. rep0 < pos holds: every match was checked against the
        // dictionary start.
        if (state >= kLiteralStates) {
          uint32_t match_byte = out[-static_cast<ptrdiff_t>(rep0) - 1];
          uint32_t offs = 0x100;
          RC_MATCHED_STEP(lit, sym, match_byte, offs);
          if (offs == 0) goto matched_to_plain1;
          RC_MATCHED_STEP(lit, sym, match_byte, offs);
          if (offs == 0) goto matched_to_plain2;
          RC_MATCHED_STEP(lit, sym, match_byte, offs);
          if (offs == 0) goto matched_to_plain3;
          RC_MATCHED_STEP(lit, sym, match_byte, offs);
          if (offs == 0) goto matched_to_plain4;
          RC_MATCHED_STEP(lit, sym, match_byte, offs);
          if (offs == 0) goto matched_to_plain5;
          RC_MATCHED_STEP(lit, sym, match_byte, offs);
          if (offs == 0) goto matched_to_plain6;
          RC_MATCHED_STEP(lit, sym, match_byte, offs);
          if (offs == 0) goto matched_to_plain7;
          RC_MATCHED_STEP(lit, sym, match_byte, offs);
          sym <<= kNodeShift;
          goto literal_done;
          // The plain tree's steps take the node as a node variable.
        matched_to_plain1:
          sym <<= kNodeShift;
          goto plain_bit1;
        matched_to_plain2:
          sym <<= kNodeShift;
          goto plain_bit2;
        matched_to_plain3:
          sym <<= kNodeShift;
          goto plain_bit3;
        matched_to_plain4:
          sym <<= kNodeShift;
          goto plain_bit4;
        matched_to_plain5:
          sym <<= kNodeShift;
          goto plain_bit5;
        matched_to_plain6:
          sym <<= kNodeShift;
          goto plain_bit6;
        matched_to_plain7:
          sym <<= kNodeShift;
          goto plain_bit7;
        }
        sym = kNodeRoot;
        RC_TREE_STEP(lit, sym);
      plain_bit1:
        RC_TREE_STEP(lit, sym);
      plain_bit2:
        RC_TREE_STEP(lit, sym);
      plain_bit3:
        RC_TREE_STEP(lit, sym);
      plain_bit4:
        RC_TREE_STEP(lit, sym);
      plain_bit5:
        RC_TREE_STEP(lit, sym);
      plain_bit6:
        RC_TREE_STEP(lit, sym);
      plain_bit7:
        RC_TREE_STEP(lit, sym);
      literal_done:
#endif
        *out++ = static_cast<uint8_t>(sym >> kNodeShift);
        state = kNextAfterLiteral[state];
        continue;
      }
      range -= bound;
      code -= bound;
      store_prob_at(probs, i_match, prob - (prob >> kMoveBits));
    }

    uint32_t len;
    bool is_rep = false;
    RC_BIT(probs + kProbIsRep + state, , is_rep = true);
    if (!is_rep) {
      // A match with a new distance.
      state = state < kLiteralStates ? 7 : 10;
      RC_LENGTH(kProbMatchLen, pos_state, len);
      uint16_t* const slot_probs = probs + kProbDistSlot + ((len < 3 ? len : 3) << 6);
      uint32_t slot = kNodeRoot;
      RC_TREE_STEP(slot_probs, slot);
      RC_TREE_STEP(slot_probs, slot);
      RC_TREE_STEP(slot_probs, slot);
      RC_TREE_STEP(slot_probs, slot);
      RC_TREE_STEP(slot_probs, slot);
      RC_TREE_STEP(slot_probs, slot);
      slot = NODE_VALUE(slot, 6);
      uint32_t dist;
      if (slot < 4) {
        dist = slot;
      } else {
        uint32_t direct = (slot >> 1) - 1;
        dist = (2 | (slot & 1)) << direct;
        if (slot < kDistModelEnd) {
          // Reverse bit tree of `direct` bits.
          uint16_t* const sp = probs + kProbDistSpecial + dist - slot - 1;
          uint32_t i = kNodeRoot;
          uint32_t mask = 1;
          do {
            RC_REVERSE_STEP(sp, i, dist, mask);
            mask <<= 1;
          } while (--direct != 0);
        } else {
          // Bits of equal probability, then four reverse-tree align bits.
          dist = 2 | (slot & 1);
          direct -= kAlignBits;
#if defined(__arm__) && __ARM_ARCH >= 5
          // Written out in groups: the range's leading zeros (at most 7,
          // as it is normalised) tell how many bits (8 - zeros) can be
          // decoded before it falls below 2^24, so that those bits test no
          // bound. A computed jump enters a run of eight bit bodies at the
          // first of the group's bits; each body is four instructions, the
          // carry of the compare being the bit. After a group the range is
          // below 2^24: the next one starts with a normalisation. About 5.5
          // instructions per bit, where a loop testing the bound is eight.
          // (The memory clobber stands for the input bytes read.)
          uint32_t byte, group;
          __asm__(
              ".syntax unified\n\t"
              "cmp %[range], #0x1000000\n\t"
              "bcs 2f\n"
              "1:\n\t"
              "ldrb %[byte], [%[in]], #1\n\t"
              "lsl %[range], %[range], #8\n\t"
              "orr %[code], %[byte], %[code], lsl #8\n"
              "2:\n\t"
              "clz %[group], %[range]\n\t"
              "rsb %[group], %[group], #8\n\t"
              "cmp %[group], %[n]\n\t"
              "movhi %[group], %[n]\n\t"
              "sub %[n], %[n], %[group]\n\t"
              "rsb %[group], %[group], #8\n\t"
              "add pc, pc, %[group], lsl #4\n\t"
              "nop\n\t"
#define XZ_DIRECT_BIT                                \
  "lsr %[range], %[range], #1\n\t"                   \
  "cmp %[code], %[range]\n\t"                        \
  "subcs %[code], %[code], %[range]\n\t"             \
  "adc %[dist], %[dist], %[dist]\n\t"
              XZ_DIRECT_BIT XZ_DIRECT_BIT XZ_DIRECT_BIT XZ_DIRECT_BIT
              XZ_DIRECT_BIT XZ_DIRECT_BIT XZ_DIRECT_BIT XZ_DIRECT_BIT
#undef XZ_DIRECT_BIT
              "cmp %[n], #0\n\t"
              "bne 1b"
              : [range] "+r"(range), [code] "+r"(code), [in] "+r"(in), [byte] "=&r"(byte),
                [dist] "+r"(dist), [n] "+r"(direct), [group] "=&r"(group)
              :
              : "cc", "memory");
#elif defined(__arm__)
          // Written out, a bit is eight instructions, the carry of the
          // compare being the bit; gcc's form keeps a second copy of the
          // input pointer for the conditional load. The input byte is read
          // out of line as in RC_NORMALIZE. (The memory clobber stands for
          // the input bytes read.)
          uint32_t byte;
          __asm__(
              ".syntax unified\n"
              "1:\n\t"
              "cmp %[range], #0x1000000\n\t"
              "bcc 3f\n"
              "2:\n\t"
              ".subsection 1\n"
              "3:\n\t"
              "ldrb %[byte], [%[in]], #1\n\t"
              "lsl %[range], %[range], #8\n\t"
              "orr %[code], %[byte], %[code], lsl #8\n\t"
              "b 2b\n\t"
              ".subsection 0\n\t"
              "lsr %[range], %[range], #1\n\t"
              "cmp %[code], %[range]\n\t"
              "subcs %[code], %[code], %[range]\n\t"
              "adc %[dist], %[dist], %[dist]\n\t"
              "subs %[n], %[n], #1\n\t"
              "bne 1b"
              : [range] "+r"(range), [code] "+r"(code), [in] "+r"(in), [byte] "=&r"(byte),
                [dist] "+r"(dist), [n] "+r"(direct)
              :
              : "cc", "memory");
#else
          do {
            RC_NORMALIZE();
            range >>= 1;
            code -= range;
            const uint32_t t = 0u - (code >> 31);  // all ones when the bit is 0
            code += range & t;
            dist = (dist << 1) + (t + 1);
          } while (--direct != 0);
#endif
          dist <<= kAlignBits;
          uint16_t* const ap = probs + kProbDistAlign;
          uint32_t i = kNodeRoot;
          RC_REVERSE_STEP(ap, i, dist, 1);
          RC_REVERSE_STEP(ap, i, dist, 2);
          RC_REVERSE_STEP(ap, i, dist, 4);
          RC_REVERSE_STEP(ap, i, dist, 8);
        }
      }
      s->rep3 = s->rep2;
      s->rep2 = s->rep1;
      s->rep1 = rep0;
      rep0 = dist;
    } else {
      bool not_rep0 = false;
      RC_BIT(probs + kProbIsRep0 + state, , not_rep0 = true);
      if (!not_rep0) {
        bool long_rep = false;
        RC_BIT(probs + kProbIsRep0Long + (state << 4) + pos_state, , long_rep = true);
        if (!long_rep) {
          // Short rep: one byte from rep0.
          if (rep0 >= pos) {
            result = chunk_result::corrupt;
            break;
          }
          state = state < kLiteralStates ? 9 : 11;
          *out = out[-static_cast<ptrdiff_t>(rep0) - 1];
          ++out;
          continue;
        }
      } else {
        uint32_t dist;
        bool not_rep1 = false;
        RC_BIT(probs + kProbIsRep1 + state, , not_rep1 = true);
        if (!not_rep1) {
          dist = s->rep1;
        } else {
          bool not_rep2 = false;
          RC_BIT(probs + kProbIsRep2 + state, , not_rep2 = true);
          if (!not_rep2) {
            dist = s->rep2;
          } else {
            dist = s->rep3;
            s->rep3 = s->rep2;
          }
          s->rep2 = s->rep1;
        }
        s->rep1 = rep0;
        rep0 = dist;
      }
      state = state < kLiteralStates ? 8 : 11;
      RC_LENGTH(kProbRepLen, pos_state, len);
    }

    // Copy the match. It must reach no further back than the dictionary
    // start and end inside this chunk. (An end-of-data marker, distance
    // 0xFFFFFFFF, fails the first test: LZMA2 chunks have known sizes.)
    len += kMatchLenMin;
    if (rep0 >= pos) {
      result = chunk_result::corrupt;
      break;
    }
    const size_t room = static_cast<size_t>(out_end - out);
    if (len > room) {
      result = chunk_result::corrupt;
      break;
    }
    copy_match(out, out - rep0 - 1, len, room);
    out += len;
  }

  c->in = in;
  c->out = out;
  c->range = range;
  c->code = code;
  s->state = state;
  s->rep0 = rep0;
  return result;
}

chunk_result decode_symbols_any(lzma2_dec* s, chunk_cursor* c, const uint8_t* in_stop,
                                uint8_t* const out_end, const uint8_t* const dict_start) {
  if (s->lc == 3 && s->lp == 0 && s->pb == 2) {
    return decode_symbols<true>(s, c, in_stop, out_end, dict_start);
  }
  return decode_symbols<false>(s, c, in_stop, out_end, dict_start);
}

// Decodes one LZMA chunk of in[0, in_size) (in_size >= 5, the range coder's
// start included) into out[0, out_size). in_avail is how much input is
// readable from in (>= in_size).
bool decode_chunk(lzma2_dec* s, const uint8_t* in, size_t in_size, size_t in_avail, uint8_t* out,
                  size_t out_size, const uint8_t* dict_start) {
  // The range coder starts with a zero byte and the big-endian code word.
  if (in[0] != 0) {
    return false;
  }
  chunk_cursor c{in + 5, out, 0xFFFFFFFFu, get_be32(in + 1)};
  const uint8_t* const in_end = in + in_size;
  uint8_t* const out_end = out + out_size;

  // Fast part: every symbol starting at or before in_stop has its whole
  // input readable in place.
  const size_t readable_after_end = in_avail - in_size;
  chunk_result r;
  if (readable_after_end >= kSymbolInputMax) {
    r = decode_symbols_any(s, &c, in_end, out_end, dict_start);
  } else if (in_avail - 5 > kSymbolInputMax) {
    r = decode_symbols_any(s, &c, in + in_avail - kSymbolInputMax, out_end, dict_start);
  } else {
    r = chunk_result::need_tail;
  }
  if (r == chunk_result::need_tail) {
    if (c.in > in_end) {
      return false;
    }
    // Tail: fewer than kSymbolInputMax bytes of the chunk are left. Decode
    // them from a copy followed by zeros; a symbol that would read beyond
    // the chunk ends past tail + n and fails the test below.
    const size_t n = static_cast<size_t>(in_end - c.in);
    uint8_t* const tail = s->tail;
    for (size_t i = 0; i < sizeof s->tail; ++i) {
      tail[i] = i < n ? c.in[i] : 0;
    }
    chunk_cursor t{tail, c.out, c.range, c.code};
    r = decode_symbols_any(s, &t, tail + n, out_end, dict_start);
    c.in += t.in - tail;
    c.out = t.out;
    c.range = t.range;
    c.code = t.code;
    if (r == chunk_result::need_tail) {
      return false;
    }
  }
  if (r != chunk_result::done) {
    return false;
  }
  // The encoder's flush leaves one normalisation still to do after the last
  // bit. Then the chunk ends on a symbol boundary with all its input read and
  // the range coder flushed (code 0).
  if (c.range < kTopValue && c.in != in_end) {
    c.code = (c.code << 8) | *c.in++;
  }
  return c.in == in_end && c.code == 0;
}

}  // namespace

xz_ret lzma2_decode_block(lzma2_dec* s, const uint8_t* in, const uint8_t* in_end, size_t* in_pos,
                          uint8_t* out, uint8_t* out_end, size_t* out_pos) {
  const uint8_t* ip = in;
  uint8_t* op = out;
  const uint8_t* dict_start = out;
  bool need_dict_reset = true;
  bool need_props = true;
  xz_ret ret = XZ_DATA_ERROR;

  for (;;) {
    if (ip == in_end) {
      break;  // truncated
    }
    const uint32_t control = *ip;
    if (control == 0x00) {
      ++ip;
      ret = XZ_OK;
      break;
    }
    // 0x01 and 0xE0..0xFF reset the dictionary; the first chunk of a block
    // must. After a reset the next LZMA chunk must bring new properties.
    if (control >= 0xE0 || control == 0x01) {
      need_props = true;
      need_dict_reset = false;
    } else if (need_dict_reset) {
      break;
    }
    if (control >= 0x80) {
      // LZMA chunk: bits 0-4 are bits 16-20 of the uncompressed size - 1,
      // then 16-bit uncompressed size - 1 and compressed size - 1 follow,
      // then the properties byte when bit 6 is set.
      const size_t header = control >= 0xC0 ? 6 : 5;
      if (static_cast<size_t>(in_end - ip) < header) {
        break;
      }
      const size_t unpacked = ((control & 0x1F) << 16) + get_be16(ip + 1) + 1;
      const size_t packed = get_be16(ip + 3) + 1;
      if (control >= 0xC0) {
        need_props = false;
        if (!set_properties(s, ip[5])) {
          break;
        }
      } else if (need_props) {
        break;
      }
      if (control >= 0xE0 || control == 0x01) {
        dict_start = op;
      }
      if (control >= 0xA0) {
        reset_state(s);
      }
      ip += header;
      const size_t in_avail = static_cast<size_t>(in_end - ip);
      if (packed > in_avail || packed < 5) {
        break;
      }
      if (unpacked > static_cast<size_t>(out_end - op)) {
        ret = XZ_BUF_ERROR;
        break;
      }
      if (!decode_chunk(s, ip, packed, in_avail, op, unpacked, dict_start)) {
        break;
      }
      ip += packed;
      op += unpacked;
    } else {
      // 0x01 / 0x02: uncompressed chunk of 16-bit size - 1.
      if (control > 0x02 || in_end - ip < 3) {
        break;
      }
      if (control == 0x01) {
        dict_start = op;
      }
      const size_t size = get_be16(ip + 1) + 1;
      ip += 3;
      if (size > static_cast<size_t>(in_end - ip)) {
        break;
      }
      if (size > static_cast<size_t>(out_end - op)) {
        ret = XZ_BUF_ERROR;
        break;
      }
      for (size_t i = 0; i < size; ++i) {
        op[i] = ip[i];
      }
      ip += size;
      op += size;
    }
  }
  *in_pos += static_cast<size_t>(ip - in);
  *out_pos += static_cast<size_t>(op - out);
  return ret;
}

}  // namespace xz
