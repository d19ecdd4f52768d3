/* SPDX-License-Identifier: Apache-2.0 WITH LLVM-exception */
/* Decode: expands one compressed section (FORMAT.md) into RAM.
 *
 * Safe by construction: the ends of the stream's two parts and of the output
 * are computed once from the header, after checking that none wraps the
 * address space; every token is checked against them before a byte moves.
 * A checksum over the whole stream is checked before anything is written.
 * Target constraints: freestanding, no library call, no multiply or divide,
 * no register-window change, a small fixed stack frame. A 64-bit
 * little-endian host build (HOST_PATH) reads and copies in wider units and
 * has a token loop for the part of the output far from every end; the
 * target build is the plain one, which KILN_DECODE_PLAIN also selects on the
 * host (the tests run both). */
#include "decode.h"

typedef unsigned int u32;
/* Wide enough for a pointer on the target (ILP32) and on the host (LP64). */
typedef unsigned long uptr;

#define HEADER_SIZE KILN_STREAM_HEADER_SIZE
#define MAGIC_VERSION ((KILN_STREAM_MAGIC << 8) | KILN_STREAM_VERSION)
#define FLAG_CALLS KILN_STREAM_FLAG_CALLS
#define FLAG_WORD_OFFSETS KILN_STREAM_FLAG_WORD_OFFSETS
#define FLAG_SWITCHES KILN_STREAM_FLAG_SWITCHES

/* The header's words, h[] below, by their offsets. */
#define H_HEAD (KILN_STREAM_HEAD / 4)
#define H_SUM_A (KILN_STREAM_SUM_A / 4)
#define H_SUM_B (KILN_STREAM_SUM_B / 4)
#define H_SIZE (KILN_STREAM_SIZE / 4)
#define H_LENGTH (KILN_STREAM_LENGTH / 4)
#define H_BYTE_PART (KILN_STREAM_BYTE_PART / 4)
#define H_LOAD (KILN_STREAM_LOAD / 4)

/* The rewritten CALLs stay in the biased set [0, 2^23). */
#define CALL_OP KILN_STREAM_CALL_OP
#define DISP_MASK KILN_STREAM_DISP_MASK
#define DISP_BIAS KILN_STREAM_DISP_BIAS
#define DISP_SET KILN_STREAM_DISP_SET

/* Every gamma code stands for a value under 2^12, so it has at most 23 bits:
 * after a top-up to 25 bits the buffer holds a token's flag bit and first
 * code, and before the second code (a match length) it is topped up again. */
#define MAX_RUN KILN_STREAM_MAX_RUN

#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
/* The stream, and the output of a code section, are word-aligned: on a
 * big-endian target their words are read in one load. */
typedef u32 __attribute__((may_alias)) alias_u32;
#define LOAD_WORD(p) (*(const alias_u32 *)(const void *)(p))
#define STORE_WORD(p, w) (*(alias_u32 *)(void *)(p) = (w))
#elif defined(__GNUC__) && defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
typedef u32 __attribute__((may_alias)) alias_u32;
#define LOAD_WORD(p) __builtin_bswap32(*(const alias_u32 *)(const void *)(p))
#define STORE_WORD(p, w) (*(alias_u32 *)(void *)(p) = __builtin_bswap32(w))
#else
#define LOAD_WORD(p) (((u32)(p)[0] << 24) | ((u32)(p)[1] << 16) | ((u32)(p)[2] << 8) | (u32)(p)[3])
#define STORE_WORD(p, w)                                                                           \
    ((p)[0] = (unsigned char)((w) >> 24), (p)[1] = (unsigned char)((w) >> 16),                     \
     (p)[2] = (unsigned char)((w) >> 8), (p)[3] = (unsigned char)(w))
#endif

#if !defined(KILN_DECODE_TARGET) && !defined(KILN_DECODE_PLAIN) && defined(__GNUC__)              \
    && defined(__LP64__) && defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
/* The host build (64-bit, little-endian): a 64-bit control-bit buffer
 * topped up eight bytes at a time, leading zeros counted in one
 * instruction, copies of eight bytes at a time where the regions leave room
 * for the last eight, and word-wide checksum and CALL passes. It makes the
 * same checks as the target build below; it may only classify a damaged
 * code differently (bad code or truncated). */
#define HOST_PATH 1
typedef unsigned long long u64;
typedef u64 bitbuf;
typedef u64 __attribute__((may_alias, aligned(1))) loose_u64;
#define LOAD8(p) (*(const loose_u64 *)(const void *)(p))
#define COPY8(to, from) (*(loose_u64 *)(void *)(to) = LOAD8(from))
#ifdef __SSE2__
typedef u32 v4u __attribute__((vector_size(16)));
typedef v4u __attribute__((may_alias, aligned(1))) loose_v4u;
typedef float v4f __attribute__((vector_size(16)));
#endif
#define BUF_BITS 64
/* A gamma code of up to 11 bits (a value under 64) by its first twelve:
 * its value times 16 plus its length, or 0 for a longer code. Flags are
 * bits 11, 9, 7, 5, 3 and 1, the value bits follow each. */
#define CODE_VALUE_BITS(x)                                                                         \
    ((((x) >> 5) & 32) | (((x) >> 4) & 16) | (((x) >> 3) & 8) | (((x) >> 2) & 4)                  \
     | (((x) >> 1) & 2) | ((x) & 1))
#define CODE_ONES(x)                                                                               \
    (!((x) & 0x800)   ? 0                                                                          \
     : !((x) & 0x200) ? 1                                                                          \
     : !((x) & 0x080) ? 2                                                                          \
     : !((x) & 0x020) ? 3                                                                          \
     : !((x) & 0x008) ? 4                                                                          \
     : !((x) & 0x002) ? 5                                                                          \
                      : 6)
#define SHORT_CODE(x)                                                                              \
    (CODE_ONES(x) == 6                                                                             \
         ? 0                                                                                       \
         : ((64 | CODE_VALUE_BITS(x)) >> (6 - CODE_ONES(x))) << 4 | (2 * CODE_ONES(x) + 1))
#define SHORT4(x) SHORT_CODE(x), SHORT_CODE(x + 1), SHORT_CODE(x + 2), SHORT_CODE(x + 3)
#define SHORT16(x) SHORT4(x), SHORT4(x + 4), SHORT4(x + 8), SHORT4(x + 12)
#define SHORT64(x) SHORT16(x), SHORT16(x + 16), SHORT16(x + 32), SHORT16(x + 48)
#define SHORT256(x) SHORT64(x), SHORT64(x + 64), SHORT64(x + 128), SHORT64(x + 192)
#define SHORT1024(x) SHORT256(x), SHORT256(x + 256), SHORT256(x + 512), SHORT256(x + 768)
static const unsigned short short_code[4096] = {SHORT1024(0), SHORT1024(1024), SHORT1024(2048),
                                                SHORT1024(3072)};
/* The value bits of a gamma code's first eight bits (bits 6, 4, 2, 0). */
#define VALUE_NIBBLE(x) ((((x) >> 3) & 8) | (((x) >> 2) & 4) | (((x) >> 1) & 2) | ((x) & 1))
#define NIBBLES4(x) VALUE_NIBBLE(x), VALUE_NIBBLE(x + 1), VALUE_NIBBLE(x + 2), VALUE_NIBBLE(x + 3)
#define NIBBLES16(x) NIBBLES4(x), NIBBLES4(x + 4), NIBBLES4(x + 8), NIBBLES4(x + 12)
#define NIBBLES64(x) NIBBLES16(x), NIBBLES16(x + 16), NIBBLES16(x + 32), NIBBLES16(x + 48)
static const unsigned char value_nibble[256] = {NIBBLES64(0), NIBBLES64(64), NIBBLES64(128),
                                                NIBBLES64(192)};
#else
#define HOST_PATH 0
typedef u32 bitbuf;
#define BUF_BITS 32
#endif

/* Tops up the control-bit buffer: `bits` holds `count` unread bits at its
 * top and zeros below (on the host, the stream's next bits, which a later
 * top-up ors in again); whole bytes go in until at least `least` bits are
 * there or the bit part ends. A negative count means a code ran past what
 * the buffer held. */
#define REFILL_BYTES(least)                                                                        \
    do {                                                                                           \
        if (count < 0)                                                                             \
            goto out_of_bits;                                                                      \
        do {                                                                                       \
            if (b == bend)                                                                         \
                break;                                                                             \
            bits |= (bitbuf)*b++ << (BUF_BITS - 8 - count);                                        \
            count += 8;                                                                            \
        } while (count < (least));                                                                 \
    } while (0)

#if HOST_PATH
/* As on the target, a top-up below 25 bits, but to 57 or more: eight bytes
 * in one load while the stream has them; those that do not fit whole are
 * taken again by the next top-up. */
#define FULL 57
#define REFILL()                                                                                   \
    do {                                                                                           \
        if (count < 25) {                                                                          \
            if ((uptr)(bend - b) >= 8 && count >= 0) {                                             \
                bits |= __builtin_bswap64(LOAD8(b)) >> count;                                      \
                b += (63 - count) >> 3;                                                            \
                count |= 56;                                                                       \
            } else {                                                                               \
                REFILL_BYTES(FULL);                                                                \
            }                                                                                      \
        }                                                                                          \
    } while (0)
#define REFILL_LENGTH() REFILL()
/* Room that the fast token loop keeps before the ends of the output (a
 * literal run of up to 4095 bytes, a match of up to 4099, eight-byte
 * copies), of the byte part (a run and an offset byte, eight-byte copies)
 * and of the stream (three top-ups of up to seven bytes, each reading
 * eight). There the buffer is topped up without checks. */
#define FAST_OUTPUT 8224u
#define FAST_BYTES 4112u
#define FAST_BITS 32u
#define FAST_STRETCH 256u
#define FAST_REFILL()                                                                              \
    do {                                                                                           \
        if (count < 25) {                                                                          \
            bits |= __builtin_bswap64(LOAD8(b)) >> count;                                          \
            b += (63 - count) >> 3;                                                                \
            count |= 56;                                                                           \
        }                                                                                          \
    } while (0)
#else
/* After a top-up to 25 bits the buffer holds a token's flag bit and first
 * code; before the second code (a match length) it is topped up again. */
#define FULL 25
#define REFILL()                                                                                   \
    do {                                                                                           \
        if (count < FULL)                                                                          \
            REFILL_BYTES(FULL);                                                                    \
    } while (0)
#define REFILL_LENGTH() REFILL()
#endif

/* Reads an Elias-gamma code into `v`: after the implicit leading 1, each 1
 * bit is followed by the next value bit, and a 0 bit ends the code. A code
 * longer than the buffer runs into zeros, which end it, and leaves `count`
 * negative for the next top-up or the final check to catch; the value then
 * stays under 2^17 and above 0. On the host the flags' first 0 is found in
 * one count, the value bits four at a time, and a code longer than any valid
 * one is refused. */
#if HOST_PATH
#define GAMMA(v)                                                                                   \
    do {                                                                                           \
        int len_ = short_code[bits >> 52];                                                         \
        if (len_) {                                                                                \
            (v) = (u32)len_ >> 4;                                                                  \
            len_ &= 15;                                                                            \
        } else {                                                                                   \
            len_ = __builtin_clzll((~bits & 0xaaaaaaaaaaaaaaaaull) | 1);                           \
            if (len_ > 22)                                                                         \
                goto bad_code;                                                                     \
            (v) = (value_nibble[bits >> 56] | 16u) << 4                                            \
                  | value_nibble[(unsigned char)(bits >> 48)];                                     \
            if (len_ > 16)                                                                         \
                (v) = ((v) << 4 | value_nibble[(unsigned char)(bits >> 40)])                       \
                      >> (12 - (len_ >> 1));                                                       \
            else                                                                                   \
                (v) >>= 8 - (len_ >> 1);                                                           \
            len_++;                                                                                \
        }                                                                                          \
        bits <<= len_;                                                                             \
        count -= len_;                                                                             \
    } while (0)
#else
#define GAMMA(v)                                                                                   \
    do {                                                                                           \
        (v) = 1;                                                                                   \
        while ((int)bits < 0) {                                                                    \
            (v) = ((v) << 1) | ((bits >> 30) & 1);                                                 \
            bits <<= 2;                                                                            \
            count -= 2;                                                                            \
        }                                                                                          \
        bits <<= 1;                                                                                \
        count--;                                                                                   \
    } while (0)
#endif

/* Reads a match length into `v`: two bits for 2, 3 or 4; 11 and a gamma
 * code m for m + 4. The buffer must hold the two bits. */
#define MATCH_LENGTH(v)                                                                            \
    do {                                                                                           \
        (v) = (u32)(bits >> (BUF_BITS - 2));                                                       \
        bits <<= 2;                                                                                \
        count -= 2;                                                                                \
        if (__builtin_expect((v) == 3, 0)) {                                                       \
            GAMMA(v);                                                                              \
            (v) += 4;                                                                              \
        } else {                                                                                   \
            (v) += 2;                                                                              \
        }                                                                                          \
    } while (0)

/* Restores the CALL displacement of the output word at `at`, if it holds a
 * CALL whose displacement was rewritten. */
#define RESTORE_CALL(at)                                                                           \
    do {                                                                                           \
        w = LOAD_WORD(at);                                                                         \
        /* Op field 01: as a signed word, 0x40000000 and above. */                                 \
        if ((int)w >= (int)CALL_OP) {                                                              \
            n = ((w & DISP_MASK) + DISP_BIAS) & DISP_MASK;                                         \
            if (n < DISP_SET) {                                                                    \
                pc = (h[H_LOAD] + (u32)((at) - destination)) >> 2;                                 \
                w = (w & ~DISP_MASK) | ((((n - pc) & (DISP_SET - 1)) - DISP_BIAS) & DISP_MASK);    \
                STORE_WORD(at, w);                                                                 \
            }                                                                                      \
        }                                                                                          \
    } while (0)

/* Where the token loop stands between regions: how far the stream's two
 * parts are read, the control-bit buffer, the output position and the last
 * offset. */
struct cursor {
    const unsigned char *s, *b;
    unsigned char *d;
    bitbuf bits;
    int count;
    u32 offset;
};

/* Expands tokens from where `c` stands until the output reaches `dend`, the
 * end of a region, at a token boundary; `unit` is the region's offset unit
 * (0 bytes, 2 words). Returns KILN_DECODE_OK, or the status of the first
 * bad token. A function of its own, called once per region: wrapped in the
 * loop over regions, the token loop takes about 2 per cent more
 * instructions. */
static __attribute__((noinline)) int tokens(struct cursor *c, const unsigned char *send,
                                            const unsigned char *bend,
                                            unsigned char *destination, unsigned char *dend,
                                            u32 unit)
{
    const unsigned char *s = c->s, *b = c->b, *m;
    unsigned char *d = c->d, *wend;
    bitbuf bits = c->bits;
    int count = c->count, status = KILN_DECODE_TRUNCATED;
    u32 offset = c->offset, n, w;

    /* Tokens: after a match (and at the start), a 0 bit starts a literal
     * run and a 1 bit a match at a new offset; after literals (which a
     * match always follows, unless the run has the greatest length), a 0
     * bit starts a match at a new offset and a 1 bit one at the last. The
     * loops run to `dend`. */
#if HOST_PATH
    /* While the output, the byte part and the bit part each have more room
     * left than a literal run and a match can take (codes are checked to
     * stay under 2^12, the bit buffer never runs dry), their ends need no
     * check; the loop below takes the rest. */
    for (;;) {
        /* The output may grow to `dfast`: up to there the byte part
         * (at most 1.5 bytes per output byte: literals and one offset byte
         * per match of two or more) and the bit part (at most 13 bits per
         * output byte, a match of 2 at the farthest offset) stay inside
         * their room. */
        uptr room = (uptr)(dend - d), bytes = (uptr)(send - s), control = (uptr)(bend - b);
        unsigned char *dfast;
        if (room <= FAST_OUTPUT + FAST_STRETCH || bytes <= FAST_BYTES + FAST_STRETCH
            || control <= FAST_BITS + FAST_STRETCH)
            break;
        room -= FAST_OUTPUT;
        bytes = (bytes - FAST_BYTES) >> 1;
        control = (control - FAST_BITS) >> 1;
        dfast = d + (room < bytes ? (room < control ? room : control)
                                  : (bytes < control ? bytes : control));
        while (d < dfast) {
            FAST_REFILL();
            if (__builtin_expect((long long)bits < 0, 1)) {
                bits <<= 1;
                count--;
                goto fast_new_match;
            }
            bits <<= 1;
            count--;
            GAMMA(n);
            wend = d + n;
            COPY8(d, s);
            if (n > 8) {
                m = s;
                do {
                    d += 8;
                    m += 8;
                    COPY8(d, m);
                } while (d + 8 < wend);
            }
            s += n;
            d = wend;
            if (n == MAX_RUN)
                continue;
            FAST_REFILL();
            if ((long long)bits < 0) {
                bits <<= 1;
                count--;
                GAMMA(n);
                goto fast_match;
            }
            bits <<= 1;
            count--;
        fast_new_match:
            GAMMA(n);
            offset = ((n << 8) + *s++ - 255) << unit;
            FAST_REFILL();
            MATCH_LENGTH(n);
        fast_match:
            if (offset - 1 >= (uptr)(d - destination))
                goto bad_offset;
            m = d - offset;
            wend = d + n;
            if (offset >= 8) {
                COPY8(d, m);
                while (d + 8 < wend) {
                    d += 8;
                    m += 8;
                    COPY8(d, m);
                }
                d = wend;
            } else {
                do
                    *d++ = *m++;
                while (d != wend);
            }
        }
    }
#endif
    for (;;) {
        if (d == dend)
            break;
        REFILL();
        w = (u32)(bits >> (BUF_BITS - 32));
        bits <<= 1;
        count--;
        if ((int)w < 0)
            goto new_match;
        GAMMA(n);
        if (n > (uptr)(dend - d))
            goto overrun;
        if (n > (uptr)(send - s))
            goto truncated;
        wend = d + n;
#if HOST_PATH
        if ((uptr)(dend - wend) >= 8 && (uptr)(bend - s) - n >= 8) {
            /* Eight bytes at a time, the last eight perhaps partly past
             * the run: they stay inside the stream and the output, and
             * later tokens write over them. */
            do {
                COPY8(d, s);
                d += 8;
                s += 8;
            } while (d < wend);
            s -= d - wend;
            d = wend;
        } else
#endif
            do
                *d++ = *s++;
            while (d != wend);
        if (n == MAX_RUN)
            continue;
        if (d == dend)
            break;
        REFILL();
        w = (u32)(bits >> (BUF_BITS - 32));
        bits <<= 1;
        count--;
        if ((int)w < 0) {
            GAMMA(n);
            goto match;
        }
    new_match:
        /* The offset's high part as a gamma code, its low byte from the
         * byte part; then the length. */
        GAMMA(n);
        if (s == send)
            goto truncated;
        offset = ((n << 8) + *s++ - 255) << unit;
        REFILL_LENGTH();
        MATCH_LENGTH(n);
    match:
        /* offset 0 (no match yet) wraps to the largest value and fails. */
        if (offset - 1 >= (uptr)(d - destination))
            goto bad_offset;
        if (n > (uptr)(dend - d))
            goto overrun;
        m = d - offset;
        wend = d + n;
#if HOST_PATH
        if (offset >= 8 && (uptr)(dend - wend) >= 8) {
            /* From eight or more bytes back, eight bytes at a time: each
             * was written before it is read. */
            do {
                COPY8(d, m);
                d += 8;
                m += 8;
            } while (d < wend);
            d = wend;
            continue;
        }
#endif
        /* Byte by byte in source order, so that a match overlapping its
         * own output (offset 1) repeats its start; two per round. */
        if (n & 1)
            *d++ = *m++;
        while (d != wend) {
            d[0] = m[0];
            d[1] = m[1];
            d += 2;
            m += 2;
        }
    }
    c->s = s;
    c->b = b;
    c->d = d;
    c->bits = bits;
    c->count = count;
    c->offset = offset;
    return KILN_DECODE_OK;

    /* A code that ran past the buffer may have sent the token's checks
     * astray: that is reported as what it is. */
truncated:
    status = KILN_DECODE_TRUNCATED;
    goto fail;
bad_offset:
    status = KILN_DECODE_BAD_OFFSET;
    goto fail;
overrun:
    status = KILN_DECODE_OVERRUN;
    goto fail;
#if HOST_PATH
bad_code:
    count = -1;
#endif
out_of_bits:
fail:
    if (count < 0)
        status = b != bend ? KILN_DECODE_BAD_CODE : KILN_DECODE_TRUNCATED;
    return status;
}

/* The decoder around the token loop, for Decode and kiln_decode_bounded:
 * inlined into each, so that the target, which links only Decode, carries
 * one copy. */
static inline __attribute__((always_inline)) int
decode(const unsigned char *source, unsigned long source_size, unsigned char *destination,
       unsigned long destination_size)
{
    const unsigned char *s, *send, *b, *bend, *m, *next_switch, *switches_end;
    unsigned char *d, *dend, *wend;
    u32 h[HEADER_SIZE / 4];
    u32 w, n, pc, i, sa, sb, unit;
    bitbuf bits;
    int count, status;
    struct cursor c;

    /* Header words: magic and version with the flags, the two sums of the
     * checksum, output size, stream length (a whole number of words),
     * length of the byte part, load address. */
    if (source_size < HEADER_SIZE)
        return KILN_DECODE_TRUNCATED;
    w = 0;
    for (i = 0; i < HEADER_SIZE; i++) {
        w = (w << 8) | source[i];
        h[i >> 2] = w;
    }
    if ((h[H_HEAD] >> 8) != MAGIC_VERSION
        || (h[H_HEAD] & 0xffu & ~(FLAG_CALLS | FLAG_WORD_OFFSETS | FLAG_SWITCHES)) != 0
        || h[H_LENGTH] < HEADER_SIZE || (h[H_LENGTH] & 3) != 0
        || h[H_BYTE_PART] > h[H_LENGTH] - HEADER_SIZE
        || (h[H_LOAD] & ((h[H_HEAD] & FLAG_CALLS) ? 3 : ~0u)) != 0)
        return KILN_DECODE_BAD_HEADER;
    /* Streams lie word-aligned in PROM, for the checksum's word reads; the
     * CALL pass reads and writes output words, so a code section must lie
     * word-aligned in RAM too (as its load address is). */
    if (h[H_LENGTH] > source_size || h[H_LENGTH] > ~(uptr)0 - (uptr)source
        || h[H_SIZE] > destination_size || h[H_SIZE] > ~(uptr)0 - (uptr)destination
        || (((uptr)source | ((h[H_HEAD] & FLAG_CALLS) ? (uptr)destination : 0)) & 3) != 0)
        return KILN_DECODE_BAD_REGION;

    /* The checksum: two running sums over the stream's words, the first
     * and those after the sums. Any single changed bit changes the first
     * sum, so damage is found even where it would decode to the same
     * bytes. Checked first: a damaged stream writes nothing. */
    sa = h[H_HEAD];
    sb = sa;
    bend = source + h[H_LENGTH];
    s = source + KILN_STREAM_SUMMED_FROM;
#if HOST_PATH
    /* Four words a round: with their running sums p1 to p4, B grows by
     * 4 A + p1 + p2 + p3 + p4 and A by p4. */
    for (m = bend - ((h[H_LENGTH] - KILN_STREAM_SUMMED_FROM) & 15); s != m; s += 16) {
        u32 p1 = LOAD_WORD(s), p2 = p1 + LOAD_WORD(s + 4), p3 = p2 + LOAD_WORD(s + 8),
            p4 = p3 + LOAD_WORD(s + 12);
        sb += 4 * sa + p1 + p2 + p3 + p4;
        sa += p4;
    }
#endif
    for (; s != bend; s += 4) {
        sa += LOAD_WORD(s);
        sb += sa;
    }
    if (sa != h[H_SUM_A] || sb != h[H_SUM_B])
        return KILN_DECODE_CHECKSUM;

    s = source + HEADER_SIZE;
    next_switch = s;
    switches_end = s;
    if (h[H_HEAD] & FLAG_SWITCHES) {
        /* The switch list: a count, then that many output positions in
         * rising order, inside the output. */
        if (h[H_LENGTH] - HEADER_SIZE - h[H_BYTE_PART] < 4)
            return KILN_DECODE_BAD_HEADER;
        n = LOAD_WORD(s);
        if (n - 1 >= KILN_STREAM_MAX_SWITCHES
            || (n + 1) * 4 > h[H_LENGTH] - HEADER_SIZE - h[H_BYTE_PART])
            return KILN_DECODE_BAD_HEADER;
        next_switch = s + 4;
        switches_end = next_switch + 4 * n;
        for (pc = 0, m = next_switch; m != switches_end; m += 4) {
            w = LOAD_WORD(m);
            if (w <= pc || w >= h[H_SIZE])
                return KILN_DECODE_BAD_HEADER;
            pc = w;
        }
        s = switches_end;
    }
    send = s + h[H_BYTE_PART];

    /* Region by region, each ending at the next switch or the output's
     * end: tokens stop there. At a switch the offset unit flips, and the
     * next token is read as after a match. */
    c.s = s;
    c.b = send;
    c.d = destination;
    c.bits = 0;
    c.count = 0;
    c.offset = 0;
    unit = (h[H_HEAD] & FLAG_WORD_OFFSETS) ? 2 : 0;
    for (;;) {
        dend = destination + (next_switch != switches_end ? LOAD_WORD(next_switch) : h[H_SIZE]);
        status = tokens(&c, send, bend, destination, dend, unit);
        if (status != KILN_DECODE_OK)
            return status;
        if (next_switch == switches_end)
            break;
        next_switch += 4;
        unit ^= 2;
    }
    s = c.s;
    b = c.b;
    bits = c.bits;
    count = c.count;
    /* Nothing may be left but zero bits that pad the stream to a whole
     * number of words (fewer than 32). */
    if (count < FULL)
        REFILL_BYTES(FULL);
    if (s != send || b != bend || bits != 0 || count >= 32)
        return KILN_DECODE_TRAILING;

    /* Restore the CALL displacements of a code section. */
    if (h[H_HEAD] & FLAG_CALLS) {
        wend = destination + (h[H_SIZE] & ~3u);
        d = destination;
#if HOST_PATH && defined(__SSE2__)
        /* Eight words a round; only those with op field 01 go on to the
         * word's own check. */
        for (m = destination + (h[H_SIZE] & ~31u); d != m; d += 32) {
            v4u x = *(const loose_v4u *)(const void *)d;
            v4u y = *(const loose_v4u *)(const void *)(d + 16);
            unsigned ops = (unsigned)__builtin_ia32_movmskps((v4f)((x & 0xc0u) == 0x40u))
                           | (unsigned)__builtin_ia32_movmskps((v4f)((y & 0xc0u) == 0x40u)) << 4;
            while (ops) {
                RESTORE_CALL(d + 4 * __builtin_ctz(ops));
                ops &= ops - 1;
            }
        }
#endif
#if HOST_PATH
        /* Two words a round; only those with op field 01 (bit 7 of their
         * first byte clear, bit 6 set) go on to the word-by-word pass. */
        for (m = destination + (h[H_SIZE] & ~7u); d != m; d += 8) {
            u64 x = LOAD8(d);
            x &= ~(x >> 1) & 0x0000004000000040ull;
            if (x) {
                if ((u32)x)
                    RESTORE_CALL(d);
                if (x >> 32)
                    RESTORE_CALL(d + 4);
            }
        }
#endif
        for (; d != wend; d += 4)
            RESTORE_CALL(d);
    }
    return KILN_DECODE_OK;

out_of_bits:
    return b != bend ? KILN_DECODE_BAD_CODE : KILN_DECODE_TRUNCATED;
}

#ifdef KILN_DECODE_LZ
/* The host's Decode tells the two kinds of stream apart by their magic. On
 * the target each image links the one its level needs: this file's Decode
 * (decode.o) or lzdecode.c's (maxdecode.o, -maxcomp). */
#include "lzdecode.h"
#define RANGE_CODED(p) ((p)[0] == (KILN_LZ_MAGIC >> 8) && (p)[1] == (KILN_LZ_MAGIC & 0xff))
#endif

int Decode(const unsigned char *source, unsigned char *destination)
{
#ifdef KILN_DECODE_LZ
    if (RANGE_CODED(source))
        return kiln_lz_decode(source, destination);
#endif
    return decode(source, ~0ul, destination, ~0ul);
}

#ifndef KILN_DECODE_TARGET
int kiln_decode_bounded(const unsigned char *source, unsigned long source_size,
                        unsigned char *destination, unsigned long destination_size)
{
#ifdef KILN_DECODE_LZ
    if (source_size >= 2 && RANGE_CODED(source))
        return kiln_lz_decode_bounded(source, source_size, destination, destination_size);
#endif
    return decode(source, source_size, destination, destination_size);
}
#endif
