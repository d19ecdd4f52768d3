#ifndef BOOTKILN_COMPRESSOR_H
#define BOOTKILN_COMPRESSOR_H

#include <cstdint>
#include <vector>

// Compresses one section into the stream format the target's Decode reads.
// False when this build has no compressor.
bool compress_section(const std::vector<uint8_t> &bytes, std::vector<uint8_t> *stream);

#endif
