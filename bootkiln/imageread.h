// SPDX-License-Identifier: Apache-2.0 WITH LLVM-exception
#ifndef BOOTKILN_IMAGEREAD_H
#define BOOTKILN_IMAGEREAD_H

#include <cstdint>
#include <string>
#include <vector>

struct ImageReport;

// What booting an image needs beside its report: the PROM contents, as
// runs of bytes at their addresses, and the board settings its descriptor
// records.
struct ImageContents {
    struct Run {
        uint32_t addr = 0;
        std::vector<uint8_t> bytes;
    };
    std::vector<Run> runs;
    uint32_t freq_mhz = 0, baud = 0, romws = 0, romwidth = 0;
};

// Reads a boot image bootkiln wrote, as ELF, raw binary or S-records, and
// fills the report from its descriptor, section table and stored sections,
// checking every section: its table entry, its stored bytes' CRC, and for a
// stored stream its header, checksum and a full decode into a buffer of the
// section's size, and every other PROM byte against the image's CRCs.
// Returns false with `error` set only when the file cannot be read or is
// not a bootkiln image; a damaged region leaves verified false and names
// it in the report. With `contents`, fills it too.
bool read_image_report(const std::string &path, ImageReport *report, std::string *error,
                       ImageContents *contents = nullptr);

// The same for a file's bytes already read; `path` is what the report
// names. Memory stays near the size of the file: sizes the image claims are
// checked against what it holds before any buffer is made for them.
bool read_image_bytes(std::vector<uint8_t> data, const std::string &path, ImageReport *report,
                      std::string *error, ImageContents *contents = nullptr);

#endif
