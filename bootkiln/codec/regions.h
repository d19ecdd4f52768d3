// SPDX-License-Identifier: Apache-2.0 WITH LLVM-exception
// The region planner: where a code section mixed with data is written with
// word offsets and where with byte offsets, chosen by the stream bits each
// unit spends on every stretch of it. Internal to the codec.
#ifndef KILN_CODEC_REGIONS_H
#define KILN_CODEC_REGIONS_H

#include "bitwriter.h"

#include <vector>

namespace kiln::codec
{

// A stretch of the section whose matches count offsets in units of
// 1 << `shift` bytes, up to output position `end`. A stream with more than
// one lists where each after the first begins (the switch list): there the
// unit flips, so neighbouring regions differ in it.
struct Region {
    u32 end;
    u32 shift;
    // Decode's work the region may take, in instructions; 0 where the
    // blocks share the section's budget as they come.
    double plan = 0;
};

// The stretches of a section whose stream bits a profile counts.
constexpr u32 kProfileChunk = 512;

// Bits a switch costs, by what the parse on either side of it loses (the
// last offset and a literal run's state) and its entry in the list: where
// the regions are found by the full parse's bits, and where they are found
// by the quick parse's. The quick parse's figures stray more: on code alone
// a lower charge finds regions that make the stream a little larger.
constexpr u32 kSwitchBits = 96;
constexpr u32 kQuickSwitchBits = 1024;

// The stream bits a quick greedy parse (one earlier place per hash, and the
// last offset) spends on each kProfileChunk bytes of `data` with offsets in
// units of 1 << `shift` bytes: where the full parse costs too much time to
// run in both units, it shows which unit suits which stretch.
std::vector<u32> quick_profile(const u8 *data, u32 n, u32 shift);

// The regions that make the smallest stream by the bits each unit spent on
// every chunk (`bytes` with byte offsets, `words` with word offsets), each
// switch charged `switch_bits`, and at most as many as the switch list holds.
std::vector<Region> choose_regions(const std::vector<u32> &bytes, const std::vector<u32> &words,
                                   u32 n, u32 switch_bits);

// `regions` with each planned to take the work it took (`work`), and the
// word regions `left` more in proportion to their size.
std::vector<Region> planned_regions(std::vector<Region> regions, const std::vector<double> &work,
                                    double left);

} // namespace kiln::codec

#endif
