// SPDX-License-Identifier: Apache-2.0 WITH LLVM-exception
// Puts a boot image into the simulated system's memory.
#ifndef BOOTSIM_IMAGE_LOADER_H
#define BOOTSIM_IMAGE_LOADER_H

#include <cstdint>
#include <string>
#include <vector>

namespace bootsim
{

class Board;

// Bytes to place at an address.
struct MemoryRun {
    uint32_t addr = 0;
    std::vector<uint8_t> bytes;
};

// An ELF32 big-endian SPARC executable has its loadable segments placed at
// their physical addresses and yields its entry point; any other file is a
// raw PROM image placed at address 0, entered at 0.  Returns false with
// *error set (naming what is wrong, not the file) when the file cannot be
// placed; the system may then hold part of it.
bool load_image(const std::vector<uint8_t> &file, Board &system, uint32_t *entry,
                std::string *error);

// Reads a whole file; false with *error set to the system's reason.
bool read_file(const std::string &path, std::vector<uint8_t> *data, std::string *error);

} // namespace bootsim

#endif
