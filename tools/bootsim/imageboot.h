// SPDX-License-Identifier: Apache-2.0 WITH LLVM-exception
// A bootkiln image made ready for the simulator: its PROM contents and the
// board its descriptor asks for (family, clock, console rate, RAM, PROM
// timing), with the user's choices over them.  kilnsim and the boot tests
// share it, so that a test boots an image as a user would.
#ifndef BOOTSIM_IMAGEBOOT_H
#define BOOTSIM_IMAGEBOOT_H

#include "board.h"
#include "image_loader.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace bootsim
{

// What the user chose; what is unset comes from the image.
struct BootChoices {
    std::optional<Family> family;
    std::optional<unsigned> processors;
    std::optional<double> baud;
    std::optional<double> freq_mhz;
};

struct BootImage {
    static constexpr double default_baud = 19200;
    static constexpr double default_freq_mhz = 50;
    BoardConfig board;
    std::vector<MemoryRun> contents;
    // The application's entry, as the descriptor records it.
    uint32_t entry = 0;
    // Where a run stopped at the entry spent its cycles, as bootkiln
    // estimates them (the console's time apart).
    double estimated_cycles = 0;
    double estimated_console_ms = 0;
};

// Reads a bootkiln image (ELF, raw binary or S-records) and the board to
// boot it on.  False with *error set when the file cannot be read, is no
// bootkiln image or a choice does not fit it.
bool read_boot_image(const std::string &path, const BootChoices &choices, BootImage *image,
                     std::string *error);

} // namespace bootsim

#endif
