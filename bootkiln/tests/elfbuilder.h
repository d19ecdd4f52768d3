// SPDX-License-Identifier: Apache-2.0 WITH LLVM-exception
#ifndef BOOTKILN_TESTS_ELFBUILDER_H
#define BOOTKILN_TESTS_ELFBUILDER_H

#include <cstdint>
#include <string>
#include <vector>

// Builds small 32-bit big-endian SPARC executables in memory: an ELF header,
// the program headers and the segments' bytes, nothing else. Tests break
// one field at a time to get the malformed files they need.
struct ElfBuilder {
    struct Segment {
        uint32_t paddr;
        std::vector<uint8_t> bytes;
        uint32_t memsz;
    };
    uint32_t entry = 0x40000000;
    std::vector<Segment> segments;

    // A memsz of 0 stands for the number of bytes given, so a non-empty segment of memory size 0
    // takes a later put32 on the finished file. Calls chain through the returned reference.
    ElfBuilder &segment(uint32_t paddr, std::vector<uint8_t> bytes, uint32_t memsz = 0)
    {
        const uint32_t size = uint32_t(bytes.size());
        segments.push_back({paddr, std::move(bytes), memsz ? memsz : size});
        return *this;
    }

    // Stores v big-endian over four existing bytes; the vector does not grow, so at + 3 must lie
    // inside it.
    static void put32(std::vector<uint8_t> &d, size_t at, uint32_t v)
    {
        d[at] = uint8_t(v >> 24);
        d[at + 1] = uint8_t(v >> 16);
        d[at + 2] = uint8_t(v >> 8);
        d[at + 3] = uint8_t(v);
    }
    static void put16(std::vector<uint8_t> &d, size_t at, uint16_t v)
    {
        d[at] = uint8_t(v >> 8);
        d[at + 1] = uint8_t(v);
    }

    std::vector<uint8_t> bytes() const
    {
        const size_t phoff = 52;
        // File position of the next segment's bytes, which follow the header table without
        // padding: two segments give 52 + 64 = 116 for the first, and 9 bytes there put the second
        // at 125.
        size_t offset = phoff + 32 * segments.size();
        std::vector<uint8_t> d(offset, 0);
        const uint8_t ident[] = {0x7f, 'E', 'L', 'F', 1, 2, 1};
        std::copy(std::begin(ident), std::end(ident), d.begin());
        put16(d, 16, 2); // executable
        put16(d, 18, 2); // SPARC
        put32(d, 20, 1);
        put32(d, 24, entry);
        put32(d, 28, uint32_t(phoff));
        put16(d, 40, 52);
        put16(d, 42, 32);
        put16(d, 44, uint16_t(segments.size()));
        // The section header entry size is set although no section headers are written; a test
        // that appends some sets only their offset, count and name table index.
        put16(d, 46, 40);
        for (size_t i = 0; i < segments.size(); ++i) {
            const size_t at = phoff + 32 * i;
            put32(d, at, 1); // loadable
            put32(d, at + 4, uint32_t(offset));
            put32(d, at + 8, segments[i].paddr);
            put32(d, at + 12, segments[i].paddr);
            put32(d, at + 16, uint32_t(segments[i].bytes.size()));
            put32(d, at + 20, segments[i].memsz);
            put32(d, at + 24, 7);
            put32(d, at + 28, 8);
            offset += segments[i].bytes.size();
        }
        // Same order as the loop above, which gave out the offsets.
        for (const Segment &s : segments)
            d.insert(d.end(), s.bytes.begin(), s.bytes.end());
        return d;
    }
};

#endif
