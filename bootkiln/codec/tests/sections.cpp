// SPDX-License-Identifier: Apache-2.0 WITH LLVM-exception
#include "sections.h"

#include "byteorder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <random>

namespace codectest
{

namespace
{

std::uint32_t instruction(std::mt19937 &rng, std::size_t at)
{
    static const std::uint32_t routines[] = {0x1000, 0x2400, 0x3800, 0x9c00};
    switch (rng() % 6) {
    case 0: { // CALL routine: displacement from this word
        std::int32_t disp = std::int32_t(routines[rng() % 4] / 4) - std::int32_t(at);
        return 0x40000000u | (std::uint32_t(disp) & 0x3fffffffu);
    }
    case 1:
        return 0x9de3bf98u; // save
    case 2:
        return 0x81c7e008u; // ret
    case 3:
        return 0x90100000u | (rng() & 0x1f); // mov
    case 4:
        return 0x01000000u; // nop
    default:
        return std::uint32_t(rng());
    }
}

} // namespace

void append_word(Bytes *out, std::uint32_t word)
{
    out->resize(out->size() + 4);
    kiln::codec::put_be32(out->data() + out->size() - 4, word);
}

Bytes code_section(std::size_t words, std::uint32_t seed)
{
    std::mt19937 rng(seed);
    Bytes out;
    for (std::size_t i = 0; i < words; i++)
        append_word(&out, instruction(rng, i));
    return out;
}

Bytes random_bytes(std::size_t n, std::uint32_t seed)
{
    std::mt19937 rng(seed);
    Bytes out(n);
    for (auto &b : out)
        b = (unsigned char)rng();
    return out;
}

Bytes prose(std::size_t n, std::uint32_t seed)
{
    static const char *const words[] = {"load ", "the ", "section ", "table ", "boot ",
                                        "memory ", "of ", "checks ", "a ", "word "};
    std::mt19937 rng(seed);
    Bytes out;
    while (out.size() < n) {
        const char *w = words[rng() % 10];
        out.insert(out.end(), w, w + std::strlen(w));
    }
    out.resize(n);
    return out;
}

Bytes read_file(const std::string &name)
{
    std::ifstream in(name, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

Decoded decode_guarded(const Bytes &stream, std::size_t room, BoundedDecode decode)
{
    std::vector<std::uint32_t> words((room + kCanary) / 4 + 1);
    auto *region = reinterpret_cast<unsigned char *>(words.data());
    std::memset(region, kCanaryByte, room + kCanary);
    Decoded r;
    r.status = decode(stream.data(), stream.size(), region, room);
    for (std::size_t i = room; i < room + kCanary; i++)
        EXPECT_EQ(region[i], kCanaryByte) << "byte " << i << " past the region written";
    r.output.assign(region, region + room);
    return r;
}

} // namespace codectest
