#ifndef BOOTKILN_ELFFILE_H
#define BOOTKILN_ELFFILE_H

#include <cstdint>
#include <map>
#include <string>
#include <vector>

// One loadable segment of an executable.
struct ElfSegment {
    uint32_t paddr = 0;         // load address
    uint32_t memsz = 0;         // size in memory, zero-fill included
    std::vector<uint8_t> bytes; // the file contents, at most memsz bytes
    std::string name;           // the first named section inside, or empty
    bool executable = false;    // holds instructions
};

// A 32-bit big-endian SPARC ELF executable, as far as bootkiln needs it.
struct ElfFile {
    uint32_t entry = 0;
    std::vector<ElfSegment> segments;        // PT_LOAD with memsz > 0, file order
    std::map<std::string, uint32_t> symbols; // global and local symbols by name

    // Copies `size` bytes at address `addr` out of the segments' file
    // contents; false when any byte is not backed by a segment.
    bool read(uint32_t addr, uint32_t size, std::vector<uint8_t> *out) const;
};

// Parses `data` as an executable. Every offset, size and count is checked
// against the data before use; on failure `error` says what is wrong (the
// caller adds the file name).
bool parse_elf(const std::vector<uint8_t> &data, ElfFile *elf, std::string *error);

// Reads and parses a file.
bool read_elf_file(const std::string &path, ElfFile *elf, std::string *error);

#endif
