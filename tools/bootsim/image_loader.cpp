// SPDX-License-Identifier: Apache-2.0 WITH LLVM-exception
#include "image_loader.h"

#include "board.h"
#include "elf_segments.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace bootsim
{

namespace
{

// Turns the bytes of an image file into the starting memory of a Board, and reads whole files for
// callers that have just a path. The file's first four bytes decide the way: an ELF file goes
// through load_elf segment by segment, anything else goes in one piece to address 0. Each failure
// ends the work at once with false and a reason in *error.
std::string hex(uint32_t v)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%08x", v);
    return text;
}

bool load_elf(const std::vector<uint8_t> &f, Board &system, uint32_t *entry, std::string *error)
{
    ElfSegments elf;
    if (!read_elf_segments(f, &elf, error))
        return false;
    if (elf.loads.empty()) {
        *error = "no loadable segment";
        return false;
    }
    for (const ElfLoad &load : elf.loads) {
        // read_elf_segments has already checked offset and filesz against the file's size, so both
        // iterators stay inside f.
        std::vector<uint8_t> bytes(f.begin() + load.offset, f.begin() + load.offset + load.filesz);
        // The part of a segment without file bytes is written as explicit zeros, because RAM may
        // start with another fill: filesz 0x100 and memsz 0x180 add 0x80 zero bytes.
        bytes.resize(load.memsz, 0);
        if (!system.load(load.paddr, bytes.data(), bytes.size())) {
            *error = "segment " + std::to_string(load.index) + " at " + hex(load.paddr) +
                     " lies outside PROM and RAM";
            return false;
        }
    }
    *entry = elf.entry;
    return true;
}

} // namespace

bool load_image(const std::vector<uint8_t> &file, Board &system, uint32_t *entry,
                std::string *error)
{
    if (is_elf(file))
        return load_elf(file, system, entry, error);
    if (file.empty()) {
        *error = "empty image";
        return false;
    }
    if (!system.load(0, file.data(), file.size())) {
        *error = "image does not fit below RAM";
        return false;
    }
    *entry = 0;
    return true;
}

bool read_file(const std::string &path, std::vector<uint8_t> *data, std::string *error)
{
    std::FILE *file = std::fopen(path.c_str(), "rb");
    if (!file) {
        *error = std::strerror(errno);
        return false;
    }
    data->clear();
    uint8_t buffer[65536];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0)
        data->insert(data->end(), buffer, buffer + n);
    // errno is saved before fclose, which may overwrite it.
    int failure = std::ferror(file) ? errno : 0;
    std::fclose(file);
    if (failure) {
        *error = std::strerror(failure);
        return false;
    }
    return true;
}

} // namespace bootsim
