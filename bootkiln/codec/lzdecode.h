/* SPDX-License-Identifier: Apache-2.0 WITH LLVM-exception */
/* The PROM-size level's stream: a section coded with an adaptive binary
 * range coder over LZ77 (FORMAT.md, "Range-coded stream"), expanded on the
 * target by the image's Decode, which tells the two kinds of stream apart by
 * their magic. Same build rules as decode.h; the target object carrying it
 * is linked only into images that use the level. */
#ifndef KILN_CODEC_LZDECODE_H
#define KILN_CODEC_LZDECODE_H

#include "decode.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Header: magic "KR", version, flags; the CRC-32 of the stream without its
 * own field; the coder's literal and position parameters; output size;
 * stream length; CRC-32 of the decoded section. */
#define KILN_LZ_MAGIC 0x4b52u
#define KILN_LZ_VERSION 0x01u
#define KILN_LZ_HEADER_SIZE 24u
#define KILN_LZ_HEAD 0u /* magic, version and flags */
#define KILN_LZ_STREAM_CRC 4u
#define KILN_LZ_PARAMS 8u /* bytes lc, lp, pb, 0 */
#define KILN_LZ_SIZE 12u
#define KILN_LZ_LENGTH 16u
#define KILN_LZ_OUTPUT_CRC 20u
#define KILN_LZ_FLAG_CALLS 0x01u /* CALL displacements made absolute (word-aligned output) */

/* Largest literal context the target's state has room for: lc + lp. */
#define KILN_LZ_MAX_LITERAL_BITS 3u
#define KILN_LZ_MAX_LC 3u
#define KILN_LZ_MAX_LP 3u
#define KILN_LZ_MAX_PB 4u

/* Probabilities the coder adapts: 1846 fixed ones and 768 per literal
 * context; 16 bits each. */
#define KILN_LZ_PROBS(literal_bits) (1846u + (0x300u << (literal_bits)))
/* RAM the target's decoder keeps in the loader's data: the probabilities
 * for the largest literal context and four CRC tables of 256 words. */
#define KILN_LZ_STATE_BYTES (2u * KILN_LZ_PROBS(KILN_LZ_MAX_LITERAL_BITS) + 4096u)

/* The decoded section's CRC does not match: the stream passed its own
 * check, so the decoder or the memory under it is at fault. */
#define KILN_DECODE_OUTPUT_CRC 9

/* Expands a range-coded stream at `source` into `destination`, with the
 * guarantees of Decode: nothing read outside the stream's declared length,
 * nothing written outside the declared output, the stream's CRC checked
 * before the first write, and the decoded section's CRC after the last.
 * Returns KILN_DECODE_OK or one of the status codes of decode.h or
 * KILN_DECODE_OUTPUT_CRC. */
int kiln_lz_decode(const unsigned char *source, unsigned char *destination);

/* As kiln_lz_decode, bounded by the room the caller knows of (host builds
 * only, as kiln_decode_bounded). */
int kiln_lz_decode_bounded(const unsigned char *source, unsigned long source_size,
                           unsigned char *destination, unsigned long destination_size);

/* The decoder's work on one stream, for the boot-time estimate: binary
 * decisions decoded with the multiply in line and with the shared multiply
 * routine (on V7; the V8 build has it in line everywhere, but costs the
 * places alike). */
struct kiln_lz_work {
    unsigned long bits, shared_bits;
};

/* As kiln_lz_decode_bounded, counting the work into `*work` (host builds
 * only; not reentrant). */
int kiln_lz_measure(const unsigned char *source, unsigned long source_size,
                    unsigned char *destination, unsigned long destination_size,
                    struct kiln_lz_work *work);

#ifdef __cplusplus
}
#endif

#endif
