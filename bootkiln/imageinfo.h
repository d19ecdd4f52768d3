// SPDX-License-Identifier: Apache-2.0 WITH LLVM-exception
#ifndef BOOTKILN_IMAGEINFO_H
#define BOOTKILN_IMAGEINFO_H

#include <cstddef>
#include <cstdint>
#include <string>

struct ImagePlan;

// The image descriptor (bootimage.h) as assembly data for the image's
// read-only part: numbers and the linker's symbols only. `version` is the
// one the loader's banner shows.
std::string info_record_assembly(const ImagePlan &plan, const std::string &version);

// CRC-32 (IEEE 802.3, reflected, as zlib computes it) of `size` bytes.
uint32_t crc32_of(const unsigned char *data, std::size_t size);

#endif
