// SPDX-License-Identifier: Apache-2.0 WITH LLVM-exception
#ifndef BOOTKILN_IMAGEREAD_H
#define BOOTKILN_IMAGEREAD_H

#include <cstdint>
#include <string>
#include <vector>

struct ImageReport;

// Reads a boot image bootkiln wrote, as ELF, raw binary or S-records, and
// fills the report from its descriptor, section table and stored sections,
// checking every section: its table entry, its stored bytes' CRC, and for a
// stored stream its header, checksum and a full decode into a buffer of the
// section's size. Returns false with `error` set only when the file cannot
// be read or is not a bootkiln image; a damaged section leaves verified
// false and names the section in the report.
bool read_image_report(const std::string &path, ImageReport *report, std::string *error);

// The same for a file's bytes already read; `path` is what the report
// names. Memory stays near the size of the file: sizes the image claims are
// checked against what it holds before any buffer is made for them.
bool read_image_bytes(std::vector<uint8_t> data, const std::string &path, ImageReport *report,
                      std::string *error);

#endif
