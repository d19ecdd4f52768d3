// SPDX-License-Identifier: Apache-2.0 WITH LLVM-exception
#ifndef BOOTKILN_IMAGEREPORT_H
#define BOOTKILN_IMAGEREPORT_H

#include "bootestimate.h"
#include "kilnplan.h"

#include <cstdint>
#include <ostream>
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
        bool name_terminated = true; // within the table's 16 bytes
        bool range_coded = false; // compressed at the PROM-size level (-maxcomp)
    };
    struct Fill {
        uint32_t address = 0;
        uint32_t size = 0;
    };

    std::string path;   // absolute
    std::string format; // "elf", "binary" or "srec"
    uint64_t file_bytes = 0;
    std::string sha256; // of the file, 64 hexadecimal digits
    std::string target; // "orva3", "orva2", "erc32" or "agga4"
    std::string loader; // "sectunpack" or "sectcopy"
    uint32_t prom_start = 0;
    uint64_t prom_used = 0;     // bytes from prom_start to the end of the PROM contents
    uint32_t prom_capacity = 0; // 0: not known
    uint32_t loader_end = 0;    // PROM address of the first stored section's bytes
    // The CRC-32 the image states for its PROM bytes from check_start (the
    // start-up code) to check_end; the bytes gave it when verified.
    uint32_t crc32 = 0;
    uint32_t check_start = 0;
    uint32_t check_end = 0;
    uint32_t table = 0; // PROM address of the section table
    std::vector<Section> sections;
    std::vector<Fill> fills;
    uint32_t ram_start = 0;
    uint32_t ram_end = 0; // 0: not known
    uint32_t app_start = 0;
    uint32_t app_end = 0;
    uint32_t stack_top = 0;
    uint32_t loader_data = 0;
    uint32_t entry = 0;
    BootEstimate estimate;
    // The settings the image stores: its start-up plan (register words,
    // UART scaler, devices, multiprocessor tables, flags) when it could be
    // read, the descriptor's flags (KILN_INFO_FLAG_...), clock, console
    // rate and PROM and RAM timing.
    kiln_plan plan{};
    bool plan_read = false;
    uint32_t flags = 0;
    uint32_t freq_mhz = 0;
    uint32_t baud = 0;
    uint32_t romws = 0;
    uint32_t romwidth = 0;
    uint32_t ramrws = 0;
    uint32_t ramwws = 0;
    uint32_t ramwidth = 0;
    // Its making: the generator's and the cross linker's versions, and the
    // input files' names as given with their SHA-256.
    std::string generator;
    std::string linker;
    struct Input {
        std::string name;
        std::string sha256;
    };
    std::vector<Input> inputs;
    bool verified = false;
    // The first damaged region, when not verified: its kind ("section",
    // "start-up code", "section table", "padding", "boot code data",
    // "PROM segment" or "image"), its name (a section's, or the kind again)
    // and what is wrong with it.
    std::string damage_region;
    std::string damaged;
    std::string damage_text;
};

// The report for people: a few lines, more with `verbose`, and with
// `settings` what the image stores of the options and of its making;
// written straight to a stream, so that an image of many sections costs no
// copy of it.
std::string report_text(const ImageReport &report, bool verbose, bool settings = false);
void write_report_text(std::ostream &out, const ImageReport &report, bool verbose,
                       bool settings = false);

// What the error line says is damaged: "section .text", "the section
// table", ...
std::string damage_subject(const ImageReport &report);

// The report as one JSON object (the fields INFO.md describes), with a
// newline at the end.
// A file a build wrote: its absolute path, "elf", "binary" or "srec", and
// its SHA-256.
struct WrittenFile {
    std::string path;
    std::string format;
    std::string sha256;
};

// With `written`, the object has a "written" list of them too.
std::string report_json(const ImageReport &report);
void write_report_json(std::ostream &out, const ImageReport &report,
                       const std::vector<WrittenFile> *written = nullptr);

#endif
