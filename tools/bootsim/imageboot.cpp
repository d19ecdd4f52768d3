// SPDX-License-Identifier: Apache-2.0 WITH LLVM-exception
#include "imageboot.h"

#include "imageread.h"
#include "imagereport.h"

#include <algorithm>

namespace bootsim
{

namespace
{

// Builds the board and memory contents for a run from an image's report and contents, with the
// user's choices laid over them. read_boot_image first reads the file and its target family, and
// touches *image once both are good. Each board setting then comes from the user's choice, else
// from the image, else from a default.
constexpr uint32_t largest_ram = 1u << 30;

// RAM of the size the image was made for, in whole 8-byte units; the
// default where the image does not say.
uint32_t ram_bytes(const ImageReport &report)
{
    if (report.ram_end <= report.ram_start)
        return BoardConfig::default_ram_size;
    const uint64_t bytes = uint64_t(report.ram_end) - report.ram_start;
    // Rounds down, so a span of 0x1005 bytes gives 0x1000; more than 1 GB is cut to 1 GB.
    return uint32_t(std::min<uint64_t>(bytes & ~uint64_t(7), largest_ram));
}

} // namespace

bool read_boot_image(const std::string &path, const BootChoices &choices, BootImage *image,
                     std::string *error)
{
    ImageReport report;
    ImageContents contents;
    if (!read_image_report(path, &report, error, &contents))
        return false;
    Family family;
    if (!parse_family(report.target, &family)) {
        *error = "an image for an unknown target (" + report.target + ")";
        return false;
    }
    BoardConfig &board = image->board;
    board = BoardConfig();
    board.family = choices.family.value_or(family);
    board.processors = choices.processors.value_or(1);
    const double freq_mhz = contents.freq_mhz ? contents.freq_mhz : BootImage::default_freq_mhz;
    board.clock_hz = choices.freq_mhz.value_or(freq_mhz) * 1e6;
    board.terminal_baud =
        choices.baud.value_or(contents.baud ? contents.baud : BootImage::default_baud);
    board.ram_size = ram_bytes(report);
    board.reset_address = report.prom_start;
    // No recorded width means 8 bits, and 32 or more counts as 32: 0 gives 8, 16 stays 16, 40
    // gives 32.
    board.prom_width = int(contents.romwidth >= 32 ? 32
                           : contents.romwidth     ? contents.romwidth
                                                   : 8);
    board.prom_wait_states = int(contents.romws);
    image->contents.clear();
    for (ImageContents::Run &run : contents.runs)
        image->contents.push_back({run.addr, std::move(run.bytes)});
    image->entry = report.entry;
    const BootEstimate &e = report.estimate;
    // Milliseconds times MHz times 1000 gives cycles: 2 ms at 50 MHz are 100000. The clock is the
    // estimate's own, not the user's choice.
    image->estimated_cycles = (e.loader_ms + e.prom_ms) * e.freq_mhz * 1000;
    image->estimated_console_ms = e.console_ms;
    return true;
}

} // namespace bootsim
