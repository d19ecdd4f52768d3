// SPDX-License-Identifier: Apache-2.0 WITH LLVM-exception
// The loadable segments of a 32-bit big-endian SPARC ELF file, for the host
// tools that place or count them: the simulator's image loader and the
// benchmarks. bootkiln reads its inputs with a reader of its own that also
// checks what an image needs (bootkiln/elffile.h); the end-to-end tests read
// images with one written apart from both on purpose (tests/e2e/elfimage.h).
#ifndef BOOTSIM_ELF_SEGMENTS_H
#define BOOTSIM_ELF_SEGMENTS_H

#include "big_endian.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace bootsim
{

// One PT_LOAD program header; its file bytes lie inside the file and are
// no more than its size in memory.
struct ElfLoad {
    unsigned index = 0; // of the program header in the file
    uint32_t offset = 0;
    uint32_t vaddr = 0;
    uint32_t paddr = 0;
    uint32_t filesz = 0;
    uint32_t memsz = 0;
};

struct ElfSegments {
    uint32_t entry = 0;
    std::vector<ElfLoad> loads; // in file order
};

inline bool is_elf(const std::vector<uint8_t> &file)
{
    return file.size() >= 4 && file[0] == 0x7F && file[1] == 'E' && file[2] == 'L' &&
           file[3] == 'F';
}

// Reads the header and the PT_LOAD program headers. False with *error set,
// naming what is wrong but not the file, when the file is no 32-bit
// big-endian SPARC ELF file or a header or segment lies outside it.
inline bool read_elf_segments(const std::vector<uint8_t> &file, ElfSegments *elf,
                              std::string *error)
{
    constexpr size_t header_size = 52, phdr_size = 32;
    constexpr uint32_t machine_sparc = 2, machine_sparc32plus = 18, pt_load = 1;
    const auto field = [&](size_t at, int size) { return get_be(&file[at], size); };
    if (!is_elf(file) || file.size() < header_size || file[4] != 1 || file[5] != 2) {
        *error = "not a 32-bit big-endian ELF file";
        return false;
    }
    const uint32_t machine = field(18, 2);
    if (machine != machine_sparc && machine != machine_sparc32plus) {
        *error = "not a SPARC executable";
        return false;
    }
    const uint32_t phoff = field(28, 4), phentsize = field(42, 2), phnum = field(44, 2);
    if (phentsize < phdr_size || phoff > file.size() || (file.size() - phoff) / phentsize < phnum) {
        *error = "program headers lie outside the file";
        return false;
    }
    elf->entry = field(24, 4);
    elf->loads.clear();
    for (unsigned i = 0; i < phnum; ++i) {
        const size_t ph = phoff + size_t(i) * phentsize;
        if (field(ph, 4) != pt_load)
            continue;
        const ElfLoad load{i,
                           field(ph + 4, 4),
                           field(ph + 8, 4),
                           field(ph + 12, 4),
                           field(ph + 16, 4),
                           field(ph + 20, 4)};
        if (load.offset > file.size() || file.size() - load.offset < load.filesz ||
            load.memsz < load.filesz) {
            *error = "segment " + std::to_string(i) + " lies outside the file";
            return false;
        }
        elf->loads.push_back(load);
    }
    return true;
}

} // namespace bootsim

#endif
