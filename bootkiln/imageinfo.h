// SPDX-License-Identifier: Apache-2.0 WITH LLVM-exception
#ifndef BOOTKILN_IMAGEINFO_H
#define BOOTKILN_IMAGEINFO_H

#include <cstdint>
#include <string>

class PromImage;
struct ImagePlan;

// The image descriptor (bootimage.h) as assembly data for the image's
// read-only part: numbers and the linker's symbols only, with the checks
// that depend on the final link as 0 until seal_image fills them in.
// `version` is the one the loader's banner shows.
std::string info_record_assembly(const ImagePlan &plan, const std::string &version);

// Fills in, in the linked ELF image at `path`, the descriptor's checks:
// the CRCs of the table's entries, of the start-up code and of the tail,
// the record's own CRC, and the image CRC with its balance word, so that
// the CRC-32 of every PROM byte from the start-up code to the image's end
// is the value stored. False with the reason when the image does not hold
// what the descriptor names, or, with *cannot_write set, when the file
// cannot be written.
bool seal_image(const std::string &path, std::string *error, bool *cannot_write = nullptr);

// The same on an image's PROM bytes from the start-up code to its end, as
// the one run of `prom`, whose descriptor lies at `info_at`.
bool seal_prom(PromImage *prom, uint32_t info_at, std::string *error);

#endif
