/* Decode: expands one compressed section (FORMAT.md) into RAM.
 *
 * Safe by construction: the end pointers of the stream and of the output are
 * computed once from the header, after checking that neither wraps the
 * address space; every token is checked against them before a byte moves.
 * Target constraints: freestanding, no library call, no multiply or divide,
 * no register-window change, a small fixed stack frame. */
#include "decode.h"

typedef unsigned int u32;
typedef unsigned long long u64;
/* Wide enough for a pointer on the target (ILP32) and on the host (LP64). */
typedef unsigned long uptr;

#define HEADER_SIZE 20u
#define MAGIC0 0x4bu
#define MAGIC1 0x5au
#define VERSION 1u
#define FLAG_CALLS 0x01u

/* CALL instructions: op field (bits 31-30) 01, 30-bit word displacement. */
#define CALL_OP 0x40000000u
#define DISP_MASK 0x3fffffffu
/* Only displacements within +-2^22 words (16 MB) are rewritten; such values
 * map to [0, 2^23) when biased by 2^22, and stay in that set. */
#define DISP_BIAS 0x00400000u
#define DISP_SET 0x00800000u

/* Token kinds; a match at a new offset reads two codes, KIND_OFFSET first. */
#define KIND_LITERALS 0u
#define KIND_REPEAT 1u
#define KIND_OFFSET 2u
#define KIND_LENGTH 3u

/* Largest value a length or offset code may reach before it shifts again. */
#define GAMMA_LIMIT 0x40000000u

static u32 get_be32(const unsigned char *p)
{
    return ((u32)p[0] << 24) | ((u32)p[1] << 16) | ((u32)p[2] << 8) | (u32)p[3];
}

static void put_be32(unsigned char *p, u32 v)
{
    p[0] = (unsigned char)(v >> 24);
    p[1] = (unsigned char)(v >> 16);
    p[2] = (unsigned char)(v >> 8);
    p[3] = (unsigned char)v;
}

#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
/* On a big-endian target an aligned output word is read in one load; the
 * output is the destination itself, never the stream. */
typedef u32 __attribute__((may_alias)) alias_u32;
#define LOAD_WORD(p, aligned) ((aligned) ? *(const alias_u32 *)(const void *)(p) : get_be32(p))
#else
#define LOAD_WORD(p, aligned) get_be32(p)
#endif

/* Takes the next control bit into `bit`. `bits` holds the unread bits of the
 * current control byte at its top, then a single 1 as end marker: when only
 * the marker is left, the next stream byte is fetched. */
#define GET_BIT(bit)                                                                               \
    do {                                                                                           \
        if (bits == 0x80000000u) {                                                                 \
            if (s == send)                                                                         \
                goto truncated;                                                                    \
            bits = ((u32)*s++ << 24) | 0x00800000u;                                                \
        }                                                                                          \
        (bit) = bits >> 31;                                                                        \
        bits <<= 1;                                                                                \
    } while (0)

/* Reads an Elias-gamma code (>= 1) into `v`, its bits interleaved: after
 * the implicit leading 1, each 1 bit is followed by the next value bit, and
 * a 0 bit ends the code. */
#define GET_GAMMA(v)                                                                               \
    do {                                                                                           \
        u32 more_, bit_;                                                                           \
        (v) = 1;                                                                                   \
        for (;;) {                                                                                 \
            GET_BIT(more_);                                                                        \
            if (!more_)                                                                            \
                break;                                                                             \
            if ((v) >= GAMMA_LIMIT)                                                                \
                goto bad_length;                                                                   \
            GET_BIT(bit_);                                                                         \
            (v) = ((v) << 1) | bit_;                                                               \
        }                                                                                          \
    } while (0)

/* Copies n bytes forward, four per round. Byte stores in source order keep
 * an overlapping match (offset below 4) a repetition of its start. */
#define COPY_BYTES(dst, src, n)                                                                    \
    do {                                                                                           \
        while ((n) >= 4) {                                                                         \
            (dst)[0] = (src)[0];                                                                   \
            (dst)[1] = (src)[1];                                                                   \
            (dst)[2] = (src)[2];                                                                   \
            (dst)[3] = (src)[3];                                                                   \
            (dst) += 4;                                                                            \
            (src) += 4;                                                                            \
            (n) -= 4;                                                                              \
        }                                                                                          \
        while ((n) != 0) {                                                                         \
            *(dst)++ = *(src)++;                                                                   \
            (n)--;                                                                                 \
        }                                                                                          \
    } while (0)

int kiln_decode_bounded(const unsigned char *source, unsigned long source_size,
                        unsigned char *destination, unsigned long destination_size)
{
    const unsigned char *s, *send, *m;
    unsigned char *d, *dend;
    u32 head, size, length, load, sum, bits, after_literals, kind, offset, n, bit;
    u64 a, b;
    int status;

    if (source_size < HEADER_SIZE)
        return KILN_DECODE_TRUNCATED;
    head = get_be32(source);
    size = get_be32(source + 4);
    length = get_be32(source + 8);
    load = get_be32(source + 12);
    sum = get_be32(source + 16);
    if ((head >> 8) != ((MAGIC0 << 16) | (MAGIC1 << 8) | VERSION) || (head & 0xffu & ~FLAG_CALLS) != 0
        || length < HEADER_SIZE)
        return KILN_DECODE_BAD_HEADER;
    if ((head & FLAG_CALLS) ? (load & 3) != 0 : load != 0)
        return KILN_DECODE_BAD_HEADER;
    if (length > source_size || length > ~(uptr)0 - (uptr)source || size > destination_size
        || size > ~(uptr)0 - (uptr)destination)
        return KILN_DECODE_BAD_REGION;

    s = source + HEADER_SIZE;
    send = source + length;
    d = destination;
    dend = destination + size;
    bits = 0x80000000u;
    after_literals = 0;
    offset = 0;

    while (d != dend) {
        /* The token's kind follows from one bit and the kind before it:
         * after a match, 0 starts a literal run and 1 a match at a new
         * offset; after literals (which a match always follows), 0 starts a
         * match at a new offset and 1 one at the last offset. */
        GET_BIT(bit);
        kind = ((after_literals ^ bit) << 1) | (after_literals & bit);
        for (;;) {
            GET_GAMMA(n);
            if (kind != KIND_OFFSET)
                break;
            /* The offset's high part was the gamma code; its low byte is a
             * plain stream byte; the length less one follows. */
            if (n > (GAMMA_LIMIT >> 7))
                goto bad_length;
            if (s == send)
                goto truncated;
            offset = ((n - 1) << 8) + *s++ + 1;
            kind = KIND_LENGTH;
        }
        if (kind == KIND_LITERALS) {
            if (n > (uptr)(send - s))
                goto truncated;
            m = s;
            s += n;
        } else {
            n += kind >> 1;
            /* offset 0 (no match yet) wraps to the largest value and fails. */
            if (offset - 1 >= (uptr)(d - destination))
                goto bad_offset;
            m = d - offset;
        }
        if (n > (uptr)(dend - d))
            goto overrun;
        COPY_BYTES(d, m, n);
        after_literals = kind == KIND_LITERALS;
    }
    if (s != send || (bits & (bits - 1)) != 0)
        return KILN_DECODE_TRAILING;

    {
        /* One pass over the output: undo the CALL rewriting and form the
         * checksum, which also covers the header fields. */
        int aligned = ((uptr)destination & 3) == 0;
        u32 w, pc, field, tail;
        unsigned char *p = destination;
        unsigned char *words_end = destination + (size & ~3u);

        a = head;
        b = a;
        a += size;
        b += a;
        a += load;
        b += a;
        pc = load >> 2;
        while (p != words_end) {
            w = LOAD_WORD(p, aligned);
            if ((head & FLAG_CALLS) && (w & 0xc0000000u) == CALL_OP) {
                field = ((w & DISP_MASK) + DISP_BIAS) & DISP_MASK;
                if (field < DISP_SET) {
                    field = ((field - pc) & (DISP_SET - 1)) - DISP_BIAS;
                    w = CALL_OP | (field & DISP_MASK);
                    put_be32(p, w);
                }
            }
            a += w;
            b += a;
            p += 4;
            pc++;
        }
        tail = 0;
        for (n = 0; n < (size & 3); n++)
            tail |= (u32)p[n] << (24 - (n << 3));
        a += tail;
        b += a;
        w = ((u32)(b >> 32) ^ (u32)b) + (((u32)a << 16) | ((u32)a >> 16));
        if ((w ^ (u32)(a >> 32)) != sum)
            return KILN_DECODE_CHECKSUM;
    }
    return KILN_DECODE_OK;

truncated:
    status = KILN_DECODE_TRUNCATED;
    goto fail;
bad_length:
    status = KILN_DECODE_BAD_LENGTH;
    goto fail;
bad_offset:
    status = KILN_DECODE_BAD_OFFSET;
    goto fail;
overrun:
    status = KILN_DECODE_OVERRUN;
fail:
    return status;
}

int Decode(const unsigned char *source, unsigned char *destination)
{
    return kiln_decode_bounded(source, ~0ul, destination, ~0ul);
}
