// SPDX-License-Identifier: Apache-2.0 WITH LLVM-exception
#ifndef BOOTKILN_IMAGEREPORT_H
#define BOOTKILN_IMAGEREPORT_H

#include "bootestimate.h"

#include <cstdint>
#include <string>
#include <vector>

// What a boot image holds and does, as read from the image alone: the run
// that wrote it and bootkiln --info print the same report.
struct ImageReport {
    struct Section {
        std::string name;
        uint32_t address = 0; // in RAM
        uint32_t size = 0;    // bytes placed there
        uint32_t stored = 0;  // bytes in PROM
        uint32_t prom = 0;    // PROM address of the stored bytes
        bool compressed = false;
        bool range_coded = false; // compressed at the PROM-size level (-maxcomp)
    };
    struct Fill {
        uint32_t address = 0;
        uint32_t size = 0;
    };

    std::string path;   // absolute
    std::string format; // "elf", "binary" or "srec"
    uint64_t file_bytes = 0;
    std::string target; // "orva3", "orva2", "erc32" or "agga4"
    std::string loader; // "sectunpack" or "sectcopy"
    uint32_t prom_start = 0;
    uint64_t prom_used = 0;     // bytes from prom_start to the end of the PROM contents
    uint32_t prom_capacity = 0; // 0: not known
    uint32_t loader_end = 0;    // PROM address of the first stored section's bytes
    std::vector<Section> sections;
    std::vector<Fill> fills;
    uint32_t ram_start = 0;
    uint32_t ram_end = 0; // 0: not known
    uint32_t app_start = 0;
    uint32_t app_end = 0;
    uint32_t stack_top = 0;
    uint32_t loader_data = 0;
    uint32_t entry = 0;
    uint32_t baud = 0;
    BootEstimate estimate;
    bool verified = false;
    std::string damaged;     // name of the first damaged section, when not verified
    std::string damage_text; // what is wrong with it
};

// The report for people: a few lines, more with `verbose`.
std::string report_text(const ImageReport &report, bool verbose);

// The report as one JSON object (the fields INFO.md describes), with a
// newline at the end.
std::string report_json(const ImageReport &report);

#endif
