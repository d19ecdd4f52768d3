// SPDX-License-Identifier: Apache-2.0 WITH LLVM-exception
// SPARC's byte order, for the host tools: memory words, image fields, ELF
// headers.
#ifndef BOOTSIM_BIG_ENDIAN_H
#define BOOTSIM_BIG_ENDIAN_H

#include <cstdint>

namespace bootsim
{

// The big-endian value of size (1, 2 or 4) bytes at p, and its inverse.
inline uint32_t get_be(const uint8_t *p, int size)
{
    uint32_t v = 0;
    for (int i = 0; i < size; ++i)
        v = (v << 8) | p[i];
    return v;
}

inline void put_be(uint8_t *p, int size, uint32_t value)
{
    for (int i = size - 1; i >= 0; --i, value >>= 8)
        p[i] = static_cast<uint8_t>(value);
}

} // namespace bootsim

#endif
