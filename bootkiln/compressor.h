#ifndef BOOTKILN_COMPRESSOR_H
#define BOOTKILN_COMPRESSOR_H

#include <cstdint>
#include <string>
#include <vector>

struct ElfSegment;

// Compresses a segment's file bytes into the stream the target's Decode
// expands at the segment's address; instructions are compressed as code.
bool compress_segment(const ElfSegment &segment, std::vector<uint8_t> *stream, std::string *error);

#endif
