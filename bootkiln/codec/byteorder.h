/* SPDX-License-Identifier: Apache-2.0 WITH LLVM-exception */
/* The streams' byte order, for the host side of the codec: their words are
 * big-endian, as SPARC's. Internal to the codec; C as well as C++, so that
 * the fuzzers (C, beside Decode) read and write words as the compressor
 * does. Decode reads its words in its own loops, which stay apart. */
#ifndef KILN_CODEC_BYTEORDER_H
#define KILN_CODEC_BYTEORDER_H

#ifdef __cplusplus
#include <cstdint>
#define KILN_BYTEORDER_INLINE inline
namespace kiln::codec
{
using std::uint32_t;
#else
#include <stdint.h>
#define KILN_BYTEORDER_INLINE static inline
#endif

KILN_BYTEORDER_INLINE uint32_t get_be32(const unsigned char *p)
{
    return ((uint32_t)p[0] << 24) | ((uint32_t)p[1] << 16) | ((uint32_t)p[2] << 8) |
           (uint32_t)p[3];
}

KILN_BYTEORDER_INLINE void put_be32(unsigned char *p, uint32_t v)
{
    p[0] = (unsigned char)(v >> 24);
    p[1] = (unsigned char)(v >> 16);
    p[2] = (unsigned char)(v >> 8);
    p[3] = (unsigned char)v;
}

#ifdef __cplusplus
} /* namespace kiln::codec */
#endif
#undef KILN_BYTEORDER_INLINE

#endif
