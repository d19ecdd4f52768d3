// SPDX-License-Identifier: Apache-2.0 WITH LLVM-exception
#include "image_loader.h"

#include "board.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace bootsim
{

namespace
{

constexpr uint16_t machine_sparc = 2;
constexpr uint16_t machine_sparc32plus = 18;
constexpr uint32_t segment_load = 1;

// ELF fields are read byte by byte; the file's order is big-endian.
uint32_t be32(const std::vector<uint8_t> &f, size_t at)
{
    return (uint32_t(f[at]) << 24) | (uint32_t(f[at + 1]) << 16) | (uint32_t(f[at + 2]) << 8) |
           f[at + 3];
}

uint16_t be16(const std::vector<uint8_t> &f, size_t at)
{
    return static_cast<uint16_t>((f[at] << 8) | f[at + 1]);
}

bool is_elf(const std::vector<uint8_t> &f)
{
    return f.size() >= 4 && f[0] == 0x7F && f[1] == 'E' && f[2] == 'L' && f[3] == 'F';
}

std::string hex(uint32_t v)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%08x", v);
    return text;
}

bool load_elf(const std::vector<uint8_t> &f, Board &system, uint32_t *entry,
              std::string *error)
{
    constexpr size_t header_size = 52, phdr_size = 32;
    if (f.size() < header_size || f[4] != 1 || f[5] != 2) {
        *error = "not a 32-bit big-endian ELF file";
        return false;
    }
    uint16_t machine = be16(f, 18);
    if (machine != machine_sparc && machine != machine_sparc32plus) {
        *error = "not a SPARC executable";
        return false;
    }
    uint32_t phoff = be32(f, 28);
    uint16_t phentsize = be16(f, 42), phnum = be16(f, 44);
    if (phentsize < phdr_size || phoff > f.size() || (f.size() - phoff) / phentsize < phnum) {
        *error = "program headers lie outside the file";
        return false;
    }
    int loaded = 0;
    for (uint16_t i = 0; i < phnum; ++i) {
        size_t ph = phoff + size_t(i) * phentsize;
        if (be32(f, ph) != segment_load)
            continue;
        uint32_t offset = be32(f, ph + 4), paddr = be32(f, ph + 12);
        uint32_t filesz = be32(f, ph + 16), memsz = be32(f, ph + 20);
        if (offset > f.size() || f.size() - offset < filesz || memsz < filesz) {
            *error = "segment " + std::to_string(i) + " lies outside the file";
            return false;
        }
        std::vector<uint8_t> bytes(f.begin() + offset, f.begin() + offset + filesz);
        bytes.resize(memsz, 0);
        if (!system.load(paddr, bytes.data(), bytes.size())) {
            *error =
                "segment " + std::to_string(i) + " at " + hex(paddr) + " lies outside PROM and RAM";
            return false;
        }
        ++loaded;
    }
    if (loaded == 0) {
        *error = "no loadable segment";
        return false;
    }
    *entry = be32(f, 24);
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
    int failure = std::ferror(file) ? errno : 0;
    std::fclose(file);
    if (failure) {
        *error = std::strerror(failure);
        return false;
    }
    return true;
}

} // namespace bootsim
