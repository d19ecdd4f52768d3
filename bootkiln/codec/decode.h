/* SPDX-License-Identifier: Apache-2.0 WITH LLVM-exception */
/* Expanding compressed sections: the routine the boot loader calls for every
 * section stored compressed, and the status values it returns.
 *
 * The same source builds for the SPARC target (freestanding, no library, no
 * multiply or divide, no register-window change) and for the host, where the
 * compressor checks its own output with it. FORMAT.md describes the stream. */
#ifndef KILN_CODEC_DECODE_H
#define KILN_CODEC_DECODE_H

#ifdef __cplusplus
extern "C" {
#endif

/* The stream format (FORMAT.md): its first word holds the magic "KZ", the
 * version and the flags; the header's further words follow at the offsets
 * below. */
#define KILN_STREAM_MAGIC 0x4b5au
#define KILN_STREAM_VERSION 0x05u
#define KILN_STREAM_HEADER_SIZE 28u
#define KILN_STREAM_HEAD 0u       /* magic, version and flags */
#define KILN_STREAM_SUM_A 4u      /* checksum, first sum */
#define KILN_STREAM_SUM_B 8u      /* checksum, second sum */
#define KILN_STREAM_SIZE 12u      /* bytes of output */
#define KILN_STREAM_LENGTH 16u    /* bytes of the whole stream */
#define KILN_STREAM_BYTE_PART 20u /* bytes of the byte part */
#define KILN_STREAM_LOAD 24u      /* load address of a section with CALLs rewritten */
/* The checksum's sums run over the stream's first word and every word from
 * this offset on. */
#define KILN_STREAM_SUMMED_FROM 12u
#define KILN_STREAM_FLAG_CALLS 0x01u        /* CALL displacements made absolute */
#define KILN_STREAM_FLAG_WORD_OFFSETS 0x02u /* match offsets count in words */
#define KILN_STREAM_FLAG_SWITCHES 0x04u     /* a switch list follows the header */
/* Most output positions in a switch list, where the offset unit flips. */
#define KILN_STREAM_MAX_SWITCHES 16u
/* Largest value of any gamma code: the longest literal run, the longest
 * match at the last offset, the largest high part of a new offset. */
#define KILN_STREAM_MAX_CODE 4095u
#define KILN_STREAM_MAX_RUN KILN_STREAM_MAX_CODE
/* Longest match at a new offset: a code of up to 4092 after the two length
 * bits 11. */
#define KILN_STREAM_MAX_MATCH 4096u

/* CALL instructions (op field 01, a 30-bit word displacement) in a section
 * with KILN_STREAM_FLAG_CALLS: a displacement within +-2^22 words (16 MB),
 * biased by 2^22 into [0, 2^23), is stored as the target's word address
 * modulo 2^23; other displacements stay as they are. */
#define KILN_STREAM_CALL_OP 0x40000000u
#define KILN_STREAM_DISP_MASK 0x3fffffffu
#define KILN_STREAM_DISP_BIAS 0x00400000u
#define KILN_STREAM_DISP_SET 0x00800000u

/* Status values. 0 is success; every kind of damage has its own code, so the
 * loader's "decompression failed (...)" line says what went wrong. */
enum {
    KILN_DECODE_OK = 0,
    KILN_DECODE_BAD_HEADER = 1, /* wrong magic or version, unknown flag, reserved field set */
    KILN_DECODE_BAD_REGION = 2, /* sizes wrap the address space or exceed the room given, or
                                   the stream (or a code section's output) is not
                                   word-aligned */
    KILN_DECODE_TRUNCATED = 3,  /* a token needs bytes beyond the declared end of the stream */
    KILN_DECODE_BAD_OFFSET = 4, /* a match reaches before the start of the output */
    KILN_DECODE_OVERRUN = 5,    /* a literal run or match goes past the declared output size */
    KILN_DECODE_BAD_CODE = 6,   /* a length or offset code is longer than any valid one */
    KILN_DECODE_TRAILING = 7,   /* the output is complete but stream bytes or bits are left */
    KILN_DECODE_CHECKSUM = 8    /* the stream fails its checksum */
};

/* Expands the stream at `source` into memory from `destination`. The stream's
 * header declares both its own length and the output size: Decode reads no
 * byte outside [source, source + stream length) and writes no byte outside
 * [destination, destination + output size), whatever the stream holds.
 * The stream must be word-aligned, and so must the destination of a code
 * section (one compressed with the code option from a word-aligned load
 * address); KILN_DECODE_BAD_REGION otherwise. The stream's checksum is
 * verified before the first write: a damaged stream (KILN_DECODE_CHECKSUM)
 * leaves the destination untouched.
 * Returns KILN_DECODE_OK, or one of the codes above; after a structural
 * failure the destination region may hold partial output. */
int Decode(const unsigned char *source, unsigned char *destination);

/* As Decode, and further bounded by the room the caller knows of: fails with
 * KILN_DECODE_BAD_REGION when the header declares a stream longer than
 * `source_size` bytes or an output larger than `destination_size` bytes,
 * before touching the destination. Host builds only (the compressor's own
 * check, tests, benchmarks); the target object carries Decode alone. */
int kiln_decode_bounded(const unsigned char *source, unsigned long source_size,
                        unsigned char *destination, unsigned long destination_size);

#ifdef __cplusplus
}
#endif

#endif
