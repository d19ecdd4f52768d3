// SPDX-License-Identifier: Apache-2.0 WITH LLVM-exception
// Parsing a section region by region and block by block, each block at the
// charges that keep Decode within its budget. Internal to the codec.
#ifndef KILN_CODEC_SECTIONPARSE_H
#define KILN_CODEC_SECTIONPARSE_H

#include "bitwriter.h"
#include "regions.h"

#include <vector>

namespace kiln::codec
{

// From this size a section is made as small as the budget allows: a block
// with room under the budget is parsed again at lower charges, and code is
// also tried with CALLs rewritten but byte offsets. Below it the few bytes
// that saves would cost the boot more time in Decode than they save in
// reading the PROM.
constexpr u32 kSmallestFrom = 8 * 1024;

// What a section's parse came to.
struct ParseResult {
    u32 first_percent = 0;           // the charge of the first block's parse
    double work = 0;                 // Decode's estimated work, in instructions
    std::vector<double> region_work; // the same per region
};

// Parses `n` bytes of `data` region by region and block by block and writes
// its tokens to `out`, keeping Decode within `budget` instructions per output
// byte over the whole (each block gets the budget of the bytes before it and
// its own, less the work they took; in planned regions, the plan up to the
// block's end instead). Each block's first parse is at `percent`, and keeps
// its matches when `keep` is set (later blocks always do). With `profile`,
// adds each token's stream bits to the entry of the kProfileChunk bytes where
// it starts.
ParseResult parse_section(const u8 *data, u32 n, const std::vector<Region> &regions, bool calls,
                          u32 percent, bool keep, double budget, StreamWriter &out,
                          std::vector<u32> *profile = nullptr);

} // namespace kiln::codec

#endif
