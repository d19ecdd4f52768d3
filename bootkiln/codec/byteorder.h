// SPDX-License-Identifier: Apache-2.0 WITH LLVM-exception
// The streams' byte order, for the host side of the codec: their words are
// big-endian, as SPARC's. Internal to the codec.
#ifndef KILN_CODEC_BYTEORDER_H
#define KILN_CODEC_BYTEORDER_H

#include <cstdint>

namespace kiln::codec
{

inline std::uint32_t get_be32(const unsigned char *p)
{
    return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) |
           std::uint32_t(p[3]);
}

inline void put_be32(unsigned char *p, std::uint32_t v)
{
    p[0] = static_cast<unsigned char>(v >> 24);
    p[1] = static_cast<unsigned char>(v >> 16);
    p[2] = static_cast<unsigned char>(v >> 8);
    p[3] = static_cast<unsigned char>(v);
}

} // namespace kiln::codec

#endif
