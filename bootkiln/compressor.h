// SPDX-License-Identifier: Apache-2.0 WITH LLVM-exception
#ifndef BOOTKILN_COMPRESSOR_H
#define BOOTKILN_COMPRESSOR_H

#include <cstdint>
#include <string>
#include <vector>

struct ElfSegment;

// Compresses a segment's file bytes into the stream the target's Decode
// expands at the segment's address; instructions are compressed as code.
// The stream comes back empty where the segment is better stored as it is
// (Decode could not expand it fast enough; see kiln::CompressOptions).
bool compress_segment(const ElfSegment &segment, std::vector<uint8_t> *stream, std::string *error);

// As compress_segment at the PROM-size level (-maxcomp): a range-coded
// stream, with the coder's settings that give the smallest one. Empty where
// the stream would be no smaller than the segment and the loader can copy it
// (a word-aligned address).
bool compress_segment_max(const ElfSegment &segment, std::vector<uint8_t> *stream,
                          std::string *error);

#endif
