/* SPDX-License-Identifier: Apache-2.0 WITH LLVM-exception */
/* The range-coded stream's decoder (FORMAT.md, "Range-coded stream").
 *
 * Safe by construction, as Decode: the ends of the stream and of the output
 * are computed once, after checking that neither wraps the address space;
 * every match is checked against the output's start and end before a byte
 * moves, and the coder never reads past the stream's end (it takes zero
 * bytes there and the stream is refused as truncated). The stream's CRC is
 * checked before the first write, the decoded section's after the last.
 * Target constraints: freestanding, no library call, no register-window
 * change, a small stack frame; the probabilities and the CRC tables live
 * in static storage (the loader's data in an image). SPARC V7 has no multiply
 * instruction: the coder's one product, an 11-bit probability times the
 * range's top 21 bits, takes eleven multiply steps (KILN_LZ_V8 builds use
 * the V8 multiply instead). The product must be exact; a table of quarter
 * squares would take two partial products of about seven instructions
 * each, no fewer than the steps. At about 3.3 coded bits an output byte on
 * real code and data, the steps cost some 50 instructions a byte over the
 * V8 build, which is why -mv8 expands a third faster. */
#include "lzdecode.h"

typedef unsigned int u32;
typedef unsigned short prob;
/* Wide enough for a pointer on the target (ILP32) and on the host (LP64). */
typedef unsigned long uptr;

#define PROB_BITS 11
#define PROB_ONE (1u << PROB_BITS)
#define ADAPT 5
#define RANGE_TOP (1u << 24)

/* Where each group of probabilities starts in `probs`; the literal
 * contexts (2^(lc + lp) of 0x300) come last. */
#define IS_MATCH 0        /* [state][pos_state]: 12 x 16 */
#define IS_REP 192        /* [state] */
#define IS_REP_G0 204     /* [state] */
#define IS_REP_G1 216     /* [state] */
#define IS_REP_G2 228     /* [state] */
#define IS_REP0_LONG 240  /* [state][pos_state] */
#define DIST_SLOT 432     /* [length state][64] */
#define DIST_SPECIAL 688  /* 114, for distance slots 4 to 13 */
#define DIST_ALIGN 802    /* 16 */
#define MATCH_LEN 818     /* 514: choice, choice 2, low [16][8], mid [16][8], high [256] */
#define REP_LEN 1332      /* 514 */
#define LITERAL 1846      /* [context][0x300] */
#define LEN_CHOICE2 1
#define LEN_LOW 2
#define LEN_MID 130
#define LEN_HIGH 258

/* The header's words, h[] in decode() below, by their offsets. */
#define H_HEAD (KILN_LZ_HEAD / 4)
#define H_STREAM_CRC (KILN_LZ_STREAM_CRC / 4)
#define H_PARAMS (KILN_LZ_PARAMS / 4)
#define H_SIZE (KILN_LZ_SIZE / 4)
#define H_LENGTH (KILN_LZ_LENGTH / 4)
#define H_OUTPUT_CRC (KILN_LZ_OUTPUT_CRC / 4)

/* After this state a literal is coded against the byte at the last
 * distance ("matched"). */
#define FIRST_MATCH_STATE 7

typedef u32 __attribute__((may_alias)) alias_u32;

/* Whole words of the data, big-endian, where they are word-aligned. */
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
#define LOAD_WORD(p) (*(const alias_u32 *)(const void *)(p))
#define STORE_WORD(p, w) (*(alias_u32 *)(void *)(p) = (w))
#else
#define LOAD_WORD(p) (((u32)(p)[0] << 24) | ((u32)(p)[1] << 16) | ((u32)(p)[2] << 8) | (u32)(p)[3])
#define STORE_WORD(p, w)                                                                           \
    ((p)[0] = (unsigned char)((w) >> 24), (p)[1] = (unsigned char)((w) >> 16),                     \
     (p)[2] = (unsigned char)((w) >> 8), (p)[3] = (unsigned char)(w))
#endif

static prob probs[KILN_LZ_PROBS(KILN_LZ_MAX_LITERAL_BITS)] __attribute__((aligned(4)));

#ifdef KILN_DECODE_TARGET
#define COUNT(field) ((void)0)
#else
/* The host counts the work while kiln_lz_measure runs. */
static struct kiln_lz_work *counting;
#define COUNT(field) ((void)(counting && counting->field++))
#endif

/* Before each bit the coder takes a byte when the range has fallen below
 * 2^24; past the stream's end it shifts in zeros and moves `in` on, so that
 * a truncated stream is caught by `in > end` once per token and at the end.
 * The coder's state lives in the locals range, code and in of the routine
 * that uses these macros (registers on SPARC), with end the stream's end. */
#define NORMALIZE()                                                                                \
    do {                                                                                           \
        if (range < RANGE_TOP) {                                                                   \
            range <<= 8;                                                                           \
            code <<= 8;                                                                            \
            if (in < end)                                                                          \
                code |= *in;                                                                       \
            in++;                                                                                  \
        }                                                                                          \
    } while (0)

/* The normalisation in assembly, leaving the range shifted right by `n`
 * in %[x] (its top 21 bits for the V8 multiply, the multiplicand of the
 * steps before its low bits are cleared on V7): skipped by the taken
 * branch, whose delay slot shifts. */
#define NORM_SHIFT_BY(n)                                                                           \
    "cmp %[rg], %[top]\n\t"                                                                        \
    "bgu,a 9f\n\t"                                                                                 \
    " srl %[rg], " n ", %[x]\n\t"                                                                  \
    "sll %[rg], 8, %[rg]\n\t"                                                                      \
    "sll %[code], 8, %[code]\n\t"                                                                  \
    "cmp %[in], %[end]\n\t"                                                                        \
    "bgeu 8f\n\t"                                                                                  \
    " add %[in], 1, %[in]\n\t"                                                                     \
    "ldub [%[in] - 1], %[x]\n\t"                                                                   \
    "or %[code], %[x], %[code]\n"                                                                  \
    "8:\tsrl %[rg], " n ", %[x]\n"                                                                 \
    "9:\t"
#define NORM_SHIFT NORM_SHIFT_BY("11")

/* A probability's adaptation after a 0, v + ((2048 - v) >> 5), in
 * assembly as v - ((v - 2017) >> 5) with the shift keeping the sign (the
 * same for every v from 0 to 2048): no register holds 2048. */
#define ADAPT_0                                                                                    \
    "add %[pr], -2017, %[x]\n\t"                                                                   \
    "sra %[x], 5, %[x]\n\t"                                                                        \
    "sub %[pr], %[x], %[pr]\n\t"

/* The rest of a tree's bit in assembly once the product is in `bd`: the
 * range and code, the probability adapted and stored at the node's byte
 * offset %[o], the offset of the next node; `one` and `zero` add what the
 * tree does more for a 1 or a 0, and each value ends in a loop test of its
 * own, `test` (no branch back from the other). Label 4 is the 0 path, 5
 * the end. */
#define TREE_BIT(bd, one, zero, test)                                                              \
    "cmp %[code], " bd "\n\t"                                                                      \
    "bcs,a 4f\n\t"                                                                                 \
    " mov " bd ", %[rg]\n\t"                                                                       \
    "sub %[code], " bd ", %[code]\n\t"                                                             \
    "sub %[rg], " bd ", %[rg]\n\t"                                                                 \
    "srl %[pr], 5, %[x]\n\t"                                                                       \
    "sub %[pr], %[x], %[pr]\n\t"                                                                   \
    "sth %[pr], [%[t] + %[o]]\n\t"                                                                 \
    "add %[o], %[o], %[o]\n\t"                                                                     \
    "add %[o], 2, %[o]\n\t" one test "b,a 5f\n"                                                    \
    "4:\t" ADAPT_0 "sth %[pr], [%[t] + %[o]]\n\t"                                                  \
    "add %[o], %[o], %[o]\n\t" zero test "5:"
/* Goes back to `loop` while `count` is below `limit`, the next node's
 * probability loading in the delay slot. */
#define TREE_TEST(count, limit, loop)                                                              \
    "cmp " count ", " limit "\n\t"                                                                 \
    "bl,a " loop "\n\t"                                                                            \
    " lduh [%[t] + %[o]], %[pr]\n\t"

/* NORM_BOUND(bound, v, p): loads the 11-bit probability at `p` into `v`,
 * normalises, then sets `bound` to the product the coder needs for every
 * bit: the range's top 21 bits times the probability, which fits 32 bits. */
#if defined(KILN_DECODE_TARGET) && !defined(KILN_LZ_V8)
/* SPARC V7 has multiply steps only: Y holds the probability, and each step
 * adds the multiplicand for Y's low bit while shifting the partial product
 * right (into Y). With the multiplicand (range >> 11) << 10, eleven steps
 * leave the whole product in the register (its low ten bits, in Y, are 0).
 * The first step starts from %g0 with N and V clear (andncc of a word whose
 * top bit is 0), so nothing else clears the partial product. WRY takes
 * effect three instructions later: the normalisation's test, its branch and
 * the multiplicand's two instructions come between. The normalisation sits
 * in line, skipped by the taken branch. */
#define NORM_STEPS(m)                                                                              \
    "lduh [%[p]], %[v]\n\t"                                                                        \
    "wr %[v], 0, %%y\n\t"                                                                          \
    "cmp %[rg], %[top]\n\t"                                                                        \
    "bgu,a 9f\n\t"                                                                                 \
    " srl %[rg], 1, " m "\n\t"                                                                     \
    "sll %[rg], 8, %[rg]\n\t"                                                                      \
    "sll %[code], 8, %[code]\n\t"                                                                  \
    "cmp %[in], %[end]\n\t"                                                                        \
    "bgeu 8f\n\t"                                                                                  \
    " add %[in], 1, %[in]\n\t"                                                                     \
    "ldub [%[in] - 1], " m "\n\t"                                                                  \
    "or %[code], " m ", %[code]\n"                                                                 \
    "8:\tsrl %[rg], 1, " m "\n"                                                                    \
    "9:\t"
/* Eleven steps: the product of the multiplicand `m` and Y's eleven bits in
 * `acc`. */
#define MUL_STEP(acc, m) "mulscc " acc ", " m ", " acc "\n\t"
#define MUL_STEPS(acc, m)                                                                          \
    "mulscc %%g0, " m ", " acc "\n\t" MUL_STEP(acc, m) MUL_STEP(acc, m) MUL_STEP(acc, m)           \
    MUL_STEP(acc, m) MUL_STEP(acc, m) MUL_STEP(acc, m) MUL_STEP(acc, m) MUL_STEP(acc, m)           \
    MUL_STEP(acc, m) MUL_STEP(acc, m)
#define NORM_BOUND(bound, pv, pp)                                                                  \
    do {                                                                                           \
        u32 m_;                                                                                    \
        __asm__(NORM_STEPS("%[m]") "andncc %[m], 0x3ff, %[m]\n\t"                                  \
                MUL_STEPS("%[acc]", "%[m]")                                                        \
                : [acc] "=&r"(bound), [m] "=&r"(m_), [v] "=&r"(pv), [rg] "+r"(range),              \
                  [code] "+r"(code), [in] "+r"(in)                                                 \
                : [p] "r"(pp), [top] "r"(RANGE_TOP - 1), [end] "r"(end)                            \
                : "cc");                                                                           \
    } while (0)
/* The same steps once, as a routine for the length's choices and the
 * distance's low bits, which come once a match (two more instructions a
 * bit, a dozen fewer a place), which keeps the decoder within 4 KB: the
 * caller leaves the multiplicand, formed in the call's delay slot, in %g4
 * and the probability in Y; the product comes back in %g3. */
__asm__(".section \".text\"\n\t"
        ".align 4\n\t"
        ".type kiln_lz_bound, #function\n"
        "kiln_lz_bound:\n\t"
        "mulscc %g0, %g4, %g3\n\tmulscc %g3, %g4, %g3\n\tmulscc %g3, %g4, %g3\n\t"
        "mulscc %g3, %g4, %g3\n\tmulscc %g3, %g4, %g3\n\tmulscc %g3, %g4, %g3\n\t"
        "mulscc %g3, %g4, %g3\n\tmulscc %g3, %g4, %g3\n\tmulscc %g3, %g4, %g3\n\t"
        "mulscc %g3, %g4, %g3\n\t"
        "retl\n\t"
        "mulscc %g3, %g4, %g3\n\t"
        ".size kiln_lz_bound, .-kiln_lz_bound");
#define NORM_BOUND_SHARED(bound, pv, pp)                                                           \
    do {                                                                                           \
        register u32 bound_reg_ __asm__("g3");                                                     \
        register u32 m_ __asm__("g4");                                                             \
        __asm__(NORM_STEPS("%%g4") "call kiln_lz_bound\n\t"                                        \
                " andncc %%g4, 0x3ff, %%g4"                                                        \
                : "=&r"(bound_reg_), "=&r"(m_), [v] "=&r"(pv), [rg] "+r"(range), [code] "+r"(code), \
                  [in] "+r"(in)                                                                    \
                : [p] "r"(pp), [top] "r"(RANGE_TOP - 1), [end] "r"(end)                            \
                : "o7", "cc");                                                                     \
        (void)m_;                                                                                  \
        (bound) = bound_reg_;                                                                      \
    } while (0)
#else
#define NORM_BOUND(bound, pv, pp)                                                                  \
    do {                                                                                           \
        (pv) = *(pp);                                                                              \
        NORMALIZE();                                                                               \
        (bound) = (range >> PROB_BITS) * (pv);                                                     \
    } while (0)
#define NORM_BOUND_SHARED NORM_BOUND
#endif

/* Decodes one bit into `b` with the adaptive probability at `p`, the
 * product by `bound_op`: NORM_BOUND in the places that decode most bits,
 * NORM_BOUND_SHARED for the length's choices and the distance's low bits. */
#define BIT_WITH(p, bound_op)                                                                      \
    do {                                                                                           \
        prob *p_ = (p);                                                                            \
        u32 v_, bound_;                                                                            \
        bound_op(bound_, v_, p_);                                                                  \
        if (code < bound_) {                                                                       \
            range = bound_;                                                                        \
            *p_ = (prob)(v_ + ((PROB_ONE - v_) >> ADAPT));                                         \
            b = 0;                                                                                 \
        } else {                                                                                   \
            range -= bound_;                                                                       \
            code -= bound_;                                                                        \
            *p_ = (prob)(v_ - (v_ >> ADAPT));                                                      \
            b = 1;                                                                                 \
        }                                                                                          \
    } while (0)
#define BIT(p)                                                                                     \
    do {                                                                                           \
        COUNT(bits);                                                                               \
        BIT_WITH(p, NORM_BOUND);                                                                   \
    } while (0)
#define BIT_SHARED(p)                                                                              \
    do {                                                                                           \
        COUNT(shared_bits);                                                                        \
        BIT_WITH(p, NORM_BOUND_SHARED);                                                            \
    } while (0)

/* Sets `v` to a symbol of `limit` (a power of two) values from the binary
 * tree of probabilities at `base` (indexes 1 to limit - 1), most
 * significant bit first. */
#if defined(KILN_DECODE_TARGET) && defined(KILN_LZ_V8)
/* Most coded bits are decoded here, so the V8 build has the loop by hand:
 * the node's byte offset `o` indexes both the load and the store, the next
 * node's probability loads in the loop branch's delay slot, each bit value
 * ends in a loop test of its own (no branch back from the other), and the
 * range takes the product in the delay slot of the branch to the 0 path. */
#define TREE_WITH(v, base, limit, bit_op)                                                          \
    do {                                                                                           \
        u32 o_ = 2, v_, x_;                                                                        \
        __asm__("lduh [%[t] + 2], %[pr]\n"                                                         \
                "1:\t" NORM_SHIFT                                                                  \
                "umul %[x], %[pr], %[x]\n\t"                                                       \
                TREE_BIT("%[x]", "", "", TREE_TEST("%[o]", "%[lim]", "1b"))                        \
                : [o] "+r"(o_), [pr] "=&r"(v_), [x] "=&r"(x_), [rg] "+r"(range),                   \
                  [code] "+r"(code), [in] "+r"(in)                                                 \
                : [t] "r"(base), [lim] "rI"(2 * (limit)), [top] "r"(RANGE_TOP - 1),                \
                  [end] "r"(end)                                                                   \
                : "cc", "memory");                                                                 \
        (v) = (o_ >> 1) - (limit);                                                                 \
    } while (0)
#elif defined(KILN_DECODE_TARGET)
/* The same loop on V7, the product by NORM_BOUND's multiply steps: Y takes
 * the probability first, the multiplicand comes from the normalisation's
 * shift, the product (in %[bd]) from the steps. */
#define TREE_WITH(v, base, limit, bit_op)                                                          \
    do {                                                                                           \
        u32 o_ = 2, v_, x_, bd_;                                                                   \
        __asm__("lduh [%[t] + 2], %[pr]\n"                                                         \
                "1:\twr %[pr], 0, %%y\n\t" NORM_SHIFT_BY("1")                                      \
                "andncc %[x], 0x3ff, %[x]\n\t"                                                     \
                MUL_STEPS("%[bd]", "%[x]")                                                         \
                TREE_BIT("%[bd]", "", "", TREE_TEST("%[o]", "%[lim]", "1b"))                       \
                : [o] "+r"(o_), [pr] "=&r"(v_), [x] "=&r"(x_), [bd] "=&r"(bd_), [rg] "+r"(range),  \
                  [code] "+r"(code), [in] "+r"(in)                                                 \
                : [t] "r"(base), [lim] "rI"(2 * (limit)), [top] "r"(RANGE_TOP - 1),                \
                  [end] "r"(end)                                                                   \
                : "cc", "memory");                                                                 \
        (v) = (o_ >> 1) - (limit);                                                                 \
    } while (0)
#else
#define TREE_WITH(v, base, limit, bit_op)                                                          \
    do {                                                                                           \
        prob *t_ = (base);                                                                         \
        u32 n_ = 1;                                                                                \
        do {                                                                                       \
            bit_op(t_ + n_);                                                                       \
            n_ += n_ + b;                                                                          \
        } while (n_ < (limit));                                                                    \
        (v) = n_ - (limit);                                                                        \
    } while (0)
#endif
#define TREE(v, base, limit) TREE_WITH(v, base, limit, BIT)

/* Adds to `v` a symbol of `limit` values from the tree at `base`, least
 * significant bit first. */
#if defined(KILN_DECODE_TARGET) && defined(KILN_LZ_V8)
/* By hand as TREE_WITH, `at` the value of the bit. */
#define REVERSE_TREE(v, base, limit)                                                               \
    do {                                                                                           \
        u32 o_ = 2, at_ = 1, v_, x_;                                                               \
        __asm__("lduh [%[t] + 2], %[pr]\n"                                                         \
                "1:\t" NORM_SHIFT                                                                  \
                "umul %[x], %[pr], %[x]\n\t"                                                       \
                TREE_BIT("%[x]", "add %[sum], %[at], %[sum]\n\tadd %[at], %[at], %[at]\n\t",       \
                         "add %[at], %[at], %[at]\n\t", TREE_TEST("%[at]", "%[lim]", "1b"))        \
                : [o] "+r"(o_), [at] "+r"(at_), [sum] "+r"(v), [pr] "=&r"(v_), [x] "=&r"(x_),      \
                  [rg] "+r"(range), [code] "+r"(code), [in] "+r"(in)                               \
                : [t] "r"(base), [lim] "r"(limit), [top] "r"(RANGE_TOP - 1), [end] "r"(end)        \
                : "cc", "memory");                                                                 \
    } while (0)
#else
#define REVERSE_TREE(v, base, limit)                                                               \
    do {                                                                                           \
        prob *t_ = (base);                                                                         \
        u32 n_ = 1, at_ = 1;                                                                       \
        do {                                                                                       \
            BIT_SHARED(t_ + n_);                                                                   \
            n_ += n_ + b;                                                                          \
            if (b)                                                                                 \
                (v) += at_;                                                                        \
            at_ += at_;                                                                            \
        } while (at_ < (limit));                                                                   \
    } while (0)
#endif

/* A literal coded against the byte at the last distance, `match`: while the
 * bits decoded agree with its bits, each has probabilities of its own. */
#define MATCHED_LITERAL(v, base, match)                                                            \
    do {                                                                                           \
        prob *t_ = (base);                                                                         \
        u32 n_ = 1, offs_ = 0x100, mb_, mt_ = (match);                                             \
        do {                                                                                       \
            mt_ += mt_;                                                                            \
            mb_ = mt_ & offs_;                                                                     \
            BIT(t_ + offs_ + mb_ + n_);                                                            \
            n_ += n_ + b;                                                                          \
            offs_ &= b ? mb_ : ~mb_;                                                               \
        } while (n_ < 0x100);                                                                      \
        (v) = n_ & 0xff;                                                                           \
    } while (0)

/* Sets `v` to a literal from the coder at `base`: against the byte at
 * `match` when `matched`, else a plain tree. */
#if defined(KILN_DECODE_TARGET) && defined(KILN_LZ_V8)
/* By hand, as TREE_WITH: byte offsets of the match's bits (mt), of the
 * probabilities of the bits still agreeing with it (of: 0x200 while they
 * do, 0 from the first that does not) and of the node (o). A plain literal
 * and the rest of a matched one after the first disagreeing bit take the
 * plain tree's loop: o >= of ends the matched loop either way. */
#define DECODE_LITERAL(v, base, matched, match)                                                    \
    do {                                                                                           \
        u32 o_ = 2, of_ = 0, mt_ = 0, mb_, a_, v_, x_;                                             \
        if (matched) {                                                                             \
            of_ = 0x200;                                                                           \
            mt_ = (u32) * (match) << 2;                                                            \
        }                                                                                          \
        __asm__("cmp %[o], %[of]\n\t"                                                              \
                "bge 6f\n"                                                                         \
                "1:\tand %[mt], %[of], %[mb]\n\t"                                                  \
                "add %[of], %[mb], %[a]\n\t"                                                       \
                "add %[a], %[o], %[a]\n\t"                                                         \
                "lduh [%[t] + %[a]], %[pr]\n\t" NORM_SHIFT                                         \
                "umul %[x], %[pr], %[x]\n\t"                                                       \
                "cmp %[code], %[x]\n\t"                                                            \
                "bcs,a 4f\n\t"                                                                     \
                " mov %[x], %[rg]\n\t"                                                             \
                "sub %[code], %[x], %[code]\n\t"                                                   \
                "sub %[rg], %[x], %[rg]\n\t"                                                       \
                "srl %[pr], 5, %[x]\n\t"                                                           \
                "sub %[pr], %[x], %[pr]\n\t"                                                       \
                "sth %[pr], [%[t] + %[a]]\n\t"                                                     \
                "add %[o], %[o], %[o]\n\t"                                                         \
                "add %[o], 2, %[o]\n\t"                                                            \
                "and %[of], %[mb], %[of]\n\t"                                                      \
                "cmp %[o], %[of]\n\t"                                                              \
                "bl,a 1b\n\t"                                                                      \
                " add %[mt], %[mt], %[mt]\n\t"                                                     \
                "b,a 6f\n"                                                                         \
                "4:\t" ADAPT_0                                                                     \
                "sth %[pr], [%[t] + %[a]]\n\t"                                                     \
                "add %[o], %[o], %[o]\n\t"                                                         \
                "andn %[of], %[mb], %[of]\n\t"                                                     \
                "cmp %[o], %[of]\n\t"                                                              \
                "bl,a 1b\n\t"                                                                      \
                " add %[mt], %[mt], %[mt]\n"                                                       \
                "6:\tcmp %[o], 0x200\n\t"                                                          \
                "bge 5f\n\t"                                                                       \
                " lduh [%[t] + %[o]], %[pr]\n"                                                     \
                "7:\t" NORM_SHIFT                                                                  \
                "umul %[x], %[pr], %[x]\n\t"                                                       \
                TREE_BIT("%[x]", "", "", TREE_TEST("%[o]", "0x200", "7b"))                         \
                : [o] "+r"(o_), [of] "+r"(of_), [mt] "+r"(mt_), [mb] "=&r"(mb_), [a] "=&r"(a_),    \
                  [pr] "=&r"(v_), [x] "=&r"(x_), [rg] "+r"(range), [code] "+r"(code),              \
                  [in] "+r"(in)                                                                    \
                : [t] "r"(base), [top] "r"(RANGE_TOP - 1), [end] "r"(end)                          \
                : "cc", "memory");                                                                 \
        (v) = (o_ >> 1) & 0xff;                                                                    \
    } while (0)
#else
#define DECODE_LITERAL(v, base, matched, match)                                                    \
    do {                                                                                           \
        if (matched)                                                                               \
            MATCHED_LITERAL(v, base, *(match));                                                    \
        else                                                                                       \
            TREE(v, base, 0x100);                                                                  \
    } while (0)
#endif

/* Picks the tree of a match length from the length coder at `coder` (one
 * of two: after a new distance or a repeated one): sets `base` and `limit`
 * for it, and `len` to what its symbol adds to (the length less 2 is 0 to
 * 271). */
#define LENGTH_TREE(len, base, limit, coder, pos_state)                                            \
    do {                                                                                           \
        prob *c_ = (coder), *q_ = c_;                                                              \
        base = c_ + LEN_LOW + ((pos_state) << 3);                                                  \
        limit = 8;                                                                                 \
        /* The two choices in one place: low, mid or high. */                                      \
        for (len = 0;; len = 8, base += LEN_MID - LEN_LOW, q_++) {                                 \
            BIT_SHARED(q_);                                                                        \
            if (!b)                                                                                \
                break;                                                                             \
            if (q_ != c_) {                                                                        \
                len = 16;                                                                          \
                base = c_ + LEN_HIGH;                                                              \
                limit = 256;                                                                       \
                break;                                                                             \
            }                                                                                      \
        }                                                                                          \
    } while (0)

/* Sets `dist` to a new match distance less 1 from its slot. */
#define DISTANCE(dist, slot)                                                                       \
    do {                                                                                           \
        u32 slot_ = (slot), direct_, limit_;                                                       \
        prob *r_;                                                                                  \
        dist = slot_;                                                                              \
        if (slot_ >= 4) {                                                                          \
            direct_ = (slot_ >> 1) - 1;                                                            \
            dist = (2 | (slot_ & 1)) << direct_;                                                   \
            r_ = probs + (DIST_SPECIAL - 1) + dist - slot_;                                        \
            limit_ = 1u << direct_;                                                                \
            if (slot_ >= 14) {                                                                     \
                /* Bits of even odds, then four through the align tree. */                         \
                for (direct_ -= 4; direct_ != 0; direct_--) {                                      \
                    NORMALIZE();                                                                   \
                    range >>= 1;                                                                   \
                    if (code >= range) {                                                           \
                        code -= range;                                                             \
                        dist += 1u << (direct_ + 3);                                               \
                    }                                                                              \
                }                                                                                  \
                r_ = probs + DIST_ALIGN;                                                           \
                limit_ = 16;                                                                       \
            }                                                                                      \
            REVERSE_TREE(dist, r_, limit_);                                                        \
        }                                                                                          \
    } while (0)

/* Sets `which` to the kind of a match token, bit by bit: 4 for a new
 * distance, or 0 to 3 for one of the last four (5 for a single byte from
 * the last). One place decodes all these bits, which come once a match. */
#define MATCH_KIND(which)                                                                          \
    do {                                                                                           \
        prob *g_ = probs + IS_REP + state;                                                         \
        for (;;) {                                                                                 \
            BIT(g_);                                                                               \
            if (g_ == probs + IS_REP + state) {                                                    \
                which = 4;                                                                         \
                g_ = probs + IS_REP_G0 + state;                                                    \
            } else if (g_ == probs + IS_REP_G0 + state) {                                          \
                which = 0;                                                                         \
                g_ = b ? probs + IS_REP_G1 + state : probs + IS_REP0_LONG + (state << 4) + pos_state; \
                continue;                                                                          \
            } else if (g_ == probs + IS_REP_G1 + state) {                                          \
                which = 1;                                                                         \
                g_ = probs + IS_REP_G2 + state;                                                    \
            } else if (g_ == probs + IS_REP_G2 + state) {                                          \
                which = 2 + b;                                                                     \
                break;                                                                             \
            } else {                                                                               \
                which = b ? 0 : 5;                                                                 \
                break;                                                                             \
            }                                                                                      \
            if (!b)                                                                                \
                break;                                                                             \
        }                                                                                          \
    } while (0)

/* Expands the coded data at `in` (up to `end`) into [destination, dend).
 * Returns KILN_DECODE_OK or the status of the first fault. */
static __attribute__((noinline)) int expand(const unsigned char *in, const unsigned char *end,
                                            unsigned char *destination, unsigned char *dend,
                                            u32 lc, u32 lp, u32 pb)
{
    unsigned char *d = destination, *m, *wend;
    u32 range = ~0u, code, b;
    u32 lp_mask = (1u << lp) - 1, pb_mask = (1u << pb) - 1;
    u32 state = 0, rep0 = 0, rep1 = 0, rep2 = 0, rep3 = 0, pos_state, len, prev = 0, k, which;
    u32 limit;
    alias_u32 *w, *wlast;
    prob *p;

    /* Every probability starts at one half, two to a word. */
    wlast = (alias_u32 *)(void *)(probs + LITERAL) + (0x300u << (lc + lp)) / 2;
    for (w = (alias_u32 *)(void *)probs; w != wlast; w++)
        *w = (PROB_ONE / 2) * 0x10001u;

    /* The first byte is always 0, the next four the code. */
    if (*in != 0)
        return KILN_DECODE_BAD_HEADER;
    code = ((u32)in[1] << 24) | ((u32)in[2] << 16) | ((u32)in[3] << 8) | in[4];
    in += 5;

    while (d != dend) {
        if (in > end)
            return KILN_DECODE_TRUNCATED;
        pos_state = (u32)(d - destination) & pb_mask;
        BIT(probs + IS_MATCH + (state << 4) + pos_state);
        if (!b) {
            k = (((u32)(d - destination) & lp_mask) << lc) + (prev >> (8 - lc));
            p = probs + LITERAL + (k << 9) + (k << 8);
            DECODE_LITERAL(prev, p, state >= FIRST_MATCH_STATE, d - rep0 - 1);
            *d++ = (unsigned char)prev;
            state = state < 4 ? 0 : state < 10 ? state - 3 : state - 6;
            continue;
        }
        MATCH_KIND(which);
        if (which == 5) {
            /* A single byte from the last distance: a match of 1. */
            len = ~0u;
            state = state < FIRST_MATCH_STATE ? 9 : 11;
        } else {
            /* The distances used last to first: the one taken moves to
             * the front. */
            k = which == 1 ? rep1 : which == 2 ? rep2 : rep3;
            if (which >= 3)
                rep3 = rep2;
            if (which >= 2)
                rep2 = rep1;
            if (which >= 1) {
                rep1 = rep0;
                rep0 = k;
            }
            LENGTH_TREE(len, p, limit, probs + (which == 4 ? MATCH_LEN : REP_LEN), pos_state);
            /* The length's tree, then for a new distance its slot's, in one
             * place. */
            for (;;) {
                TREE_WITH(k, p, limit, BIT);
                if (limit != 64) {
                    len += k;
                    if (which == 4) {
                        p = probs + DIST_SLOT + ((len < 3 ? len : 3) << 6);
                        limit = 64;
                        continue;
                    }
                    state = state < FIRST_MATCH_STATE ? 8 : 11;
                } else {
                    DISTANCE(rep0, k);
                    state = state < FIRST_MATCH_STATE ? 7 : 10;
                }
                break;
            }
        }
        /* rep0 below the output so far also refuses the end marker (all
         * ones), which a stream of known size does not carry. */
        if (rep0 >= (uptr)(d - destination))
            goto bad_offset;
        len += 2;
        if (len > (uptr)(dend - d))
            goto overrun;
        /* Byte by byte in order, so that a match overlapping its own output
         * repeats its start; two a round. */
        m = d - rep0 - 1;
        wend = d + len;
        if (len & 1)
            *d++ = *m++;
        while (d != wend) {
            d[0] = m[0];
            d[1] = m[1];
            d += 2;
            m += 2;
        }
        prev = d[-1];
    }
    /* The coder ends having taken every byte, with nothing left in the code. */
    NORMALIZE();
    if (in > end)
        return KILN_DECODE_TRUNCATED;
    if (in != end || code != 0)
        return KILN_DECODE_TRAILING;
    return KILN_DECODE_OK;

    /* A coder that ran out of bytes may have sent the token astray: that is
     * reported as what it is. */
bad_offset:
    return in > end ? KILN_DECODE_TRUNCATED : KILN_DECODE_BAD_OFFSET;
overrun:
    return in > end ? KILN_DECODE_TRUNCATED : KILN_DECODE_OVERRUN;
}

/* CRC-32 (IEEE 802.3, reflected, as zlib computes it), four bytes a step.
 * The running value is kept byte-swapped, so that a big-endian word of the
 * data lines up with it: then each byte of their xor picks an entry of one
 * of four tables (each entry swapped alike), and a lone byte steps with the
 * first table. Start with ~0; the CRC is ~swap(value) at the end. */
static u32 crc_tables[4][256];

static __attribute__((noinline)) u32 swap(u32 w)
{
    return (w >> 24) | ((w >> 8) & 0xff00u) | ((w << 8) & 0xff0000u) | (w << 24);
}

static __attribute__((noinline)) u32 crc(u32 c, const unsigned char *p, const unsigned char *end)
{
    const u32 *t0 = crc_tables[0], *t1 = crc_tables[1], *t2 = crc_tables[2], *t3 = crc_tables[3];
    const unsigned char *wend;
    u32 x;

    /* Single bytes up to a word boundary and after the last whole word;
     * the words in a loop that ends on the pointer. */
    while (p != end) {
        if (((uptr)p & 3) == 0 && end - p >= 4) {
            wend = p + ((uptr)(end - p) & ~(uptr)3);
            do {
                x = c ^ LOAD_WORD(p);
                p += 4;
                c = t3[x >> 24] ^ t2[(x >> 16) & 0xff] ^ t1[(x >> 8) & 0xff] ^ t0[x & 0xff];
            } while (p != wend);
            continue;
        }
        c = t0[(c >> 24) ^ *p++] ^ (c << 8);
    }
    return c;
}

/* The last table's last entry, written last: once it holds this value the
 * tables are complete (static storage starts cleared, in an image too), and
 * later sections of the boot skip the work. */
#define CRC_TABLES_LAST 0xf10605deu

static __attribute__((noinline)) void make_crc_tables(void)
{
    u32 *t = crc_tables[0], n, c, k;
    if (crc_tables[3][255] == CRC_TABLES_LAST)
        return;
    for (n = 0; n < 256; n++) {
        c = n;
        for (k = 0; k < 8; k++)
            c = (c >> 1) ^ (0xedb88320u & (0u - (c & 1)));
        t[n] = swap(c);
    }
    /* Entry n of table k: byte n followed by k zero bytes, that is entry n
     * of table k - 1 stepped by one zero byte. */
    for (n = 256; n < 1024; n++) {
        c = t[n - 256];
        t[n] = t[c >> 24] ^ (c << 8);
    }
}

/* Undoes the CALL filter on a word-aligned output: in every word whose top
 * ten bits are 0100000000 or 0111111111 (a CALL within +-2^22 words), the
 * 23-bit absolute target becomes a displacement from the word's position
 * again. */
static void restore_calls(unsigned char *destination, unsigned char *dend)
{
    unsigned char *d;
    u32 w, t;

    for (d = destination; dend - d >= 4; d += 4) {
        w = LOAD_WORD(d);
        t = w & 0xffc00000u;
        if (t != 0x40000000u && t != 0x7fc00000u)
            continue;
        t = w - ((u32)(d - destination) >> 2);
        w = 0x40000000u | (t & 0x3fffffu) | ((0u - ((t >> 22) & 1)) & 0x3fc00000u);
        STORE_WORD(d, w);
    }
}

static inline __attribute__((always_inline)) int
decode(const unsigned char *source, unsigned long source_size, unsigned char *destination,
       unsigned long destination_size)
{
    u32 h[KILN_LZ_HEADER_SIZE / 4], lc, lp, pb, sum;
    const unsigned char *end;
    int status;

    /* Streams lie word-aligned in PROM: the header is read in words. */
    if (((uptr)source & 3) != 0)
        return KILN_DECODE_BAD_REGION;
    if (source_size < KILN_LZ_HEADER_SIZE)
        return KILN_DECODE_TRUNCATED;
    for (lc = 0; lc < KILN_LZ_HEADER_SIZE / 4; lc++)
        h[lc] = LOAD_WORD(source + 4 * lc);
    lc = h[H_PARAMS] >> 24;
    lp = (h[H_PARAMS] >> 16) & 0xff;
    pb = (h[H_PARAMS] >> 8) & 0xff;
    if ((h[H_HEAD] >> 8) != ((KILN_LZ_MAGIC << 8) | KILN_LZ_VERSION)
        || (h[H_HEAD] & 0xff & ~KILN_LZ_FLAG_CALLS) != 0 || lc + lp > KILN_LZ_MAX_LITERAL_BITS
        || pb > KILN_LZ_MAX_PB
        || (h[H_PARAMS] & 0xff) != 0 || h[H_LENGTH] < KILN_LZ_HEADER_SIZE + 5)
        return KILN_DECODE_BAD_HEADER;
    /* The CALL pass reads and writes words: the output of code lies
     * word-aligned in RAM, as its load address is. */
    if (h[H_LENGTH] > source_size || h[H_LENGTH] > ~(uptr)0 - (uptr)source
        || h[H_SIZE] > destination_size || h[H_SIZE] > ~(uptr)0 - (uptr)destination
        || ((h[H_HEAD] & KILN_LZ_FLAG_CALLS) && ((uptr)destination & 3) != 0))
        return KILN_DECODE_BAD_REGION;

    make_crc_tables();
    end = source + h[H_LENGTH];
    sum = crc(~0u, source, source + KILN_LZ_STREAM_CRC);
    if (~swap(crc(sum, source + KILN_LZ_STREAM_CRC + 4, end)) != h[H_STREAM_CRC])
        return KILN_DECODE_CHECKSUM;

    status = expand(source + KILN_LZ_HEADER_SIZE, end, destination, destination + h[H_SIZE], lc, lp,
                    pb);
    if (status != KILN_DECODE_OK)
        return status;
    if (h[H_HEAD] & KILN_LZ_FLAG_CALLS)
        restore_calls(destination, destination + h[H_SIZE]);
    if (~swap(crc(~0u, destination, destination + h[H_SIZE])) != h[H_OUTPUT_CRC])
        return KILN_DECODE_OUTPUT_CRC;
    return KILN_DECODE_OK;
}

int kiln_lz_decode(const unsigned char *source, unsigned char *destination)
{
    return decode(source, ~0ul, destination, ~0ul);
}

#ifdef KILN_DECODE_TARGET
/* The Decode of images built with -maxcomp, all of whose compressed
 * sections are range-coded: the loader calls it as it calls the default
 * level's, which such images do not carry. */
int Decode(const unsigned char *source, unsigned char *destination)
    __attribute__((alias("kiln_lz_decode")));
#endif

#ifndef KILN_DECODE_TARGET
int kiln_lz_decode_bounded(const unsigned char *source, unsigned long source_size,
                           unsigned char *destination, unsigned long destination_size)
{
    return decode(source, source_size, destination, destination_size);
}

int kiln_lz_measure(const unsigned char *source, unsigned long source_size,
                    unsigned char *destination, unsigned long destination_size,
                    struct kiln_lz_work *work)
{
    int status;
    work->bits = work->shared_bits = 0;
    counting = work;
    status = decode(source, source_size, destination, destination_size);
    counting = 0;
    return status;
}
#endif
