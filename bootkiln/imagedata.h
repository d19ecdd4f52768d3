// SPDX-License-Identifier: Apache-2.0 WITH LLVM-exception
#ifndef BOOTKILN_IMAGEDATA_H
#define BOOTKILN_IMAGEDATA_H

#include <cstdint>
#include <string>
#include <vector>

#include "kilnplan.h"

struct ImagePlan;

// The start-up plan the image's fixed start-up code reads.
kiln_plan startup_plan(const ImagePlan &plan);

// Where the bytes of the stored sections and the PROM segments come from
// in the image's data: files the assembler includes whole (one per section,
// then one per PROM segment, in plan order), or, when `files` is empty, the
// bytes written out in the text (the -dump form, which stands alone).
struct StoredBytes {
    std::vector<std::string> files;
};

// The image's data as assembly: the plan, the zero-fill table, the words
// and texts the loaders read, the section table and the stored sections.
// It holds no writable data, so that the boot code's data has the same size
// without it. Everything taken from the input files is written as numbers; the only
// text is this generator's own.
std::string image_data(const ImagePlan &plan, const std::string &version,
                       const StoredBytes &stored);

// The part of the link that depends on the plan, which the fixed image.ld
// includes as rom.ld: the application's PROM segments at their own
// addresses (none for most images).
std::string rom_segment_script(const ImagePlan &plan);

// Escapes text for an .ascii or .incbin directive.
std::string asm_string(const std::string &text);

#endif
