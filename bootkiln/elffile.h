// SPDX-License-Identifier: Apache-2.0 WITH LLVM-exception
#ifndef BOOTKILN_ELFFILE_H
#define BOOTKILN_ELFFILE_H

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

// One loadable segment of an executable.
struct ElfSegment {
    uint32_t paddr = 0;         // load address
    uint32_t memsz = 0;         // size in memory, zero-fill included
    std::vector<uint8_t> bytes; // the file contents, at most memsz bytes
    uint32_t offset = 0;        // where they lie in the file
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

// Where a loadable segment's file bytes lie: `size` bytes at `offset`.
struct ElfPlace {
    uint32_t paddr = 0;
    uint32_t offset = 0;
    uint32_t size = 0;
};

// Checks `data` as parse_elf does and hands each loadable segment's place
// to `place`, in file order, copying nothing and reading no section: for a
// reader that takes the bytes from the data itself.
bool read_elf_places(const std::vector<uint8_t> &data,
                     const std::function<void(const ElfPlace &)> &place, std::string *error);

// No input may be larger: four times the largest PROM (256 MiB) is more
// than any application fits into with its sections compressed, and reading
// it whole stays within reason.
constexpr uint64_t max_input_bytes = uint64_t(1) << 30;

// Tells files apart however they are named.
struct FileIdentity {
    uint64_t device = 0;
    uint64_t inode = 0;
    bool operator==(const FileIdentity &o) const { return device == o.device && inode == o.inode; }
};

// Reads a whole file. Only a regular file of at most max_input_bytes is
// read (a folder, device or FIFO is refused before reading), and no more
// than its size at opening. `identity`, when given, receives the file's.
bool read_input_file(const std::string &path, std::vector<uint8_t> *data, std::string *error,
                     FileIdentity *identity = nullptr);

// Reads a file as read_input_file does and parses it.
bool read_elf_file(const std::string &path, ElfFile *elf, std::string *error,
                   FileIdentity *identity = nullptr);

#endif
