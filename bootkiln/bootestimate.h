// SPDX-License-Identifier: Apache-2.0 WITH LLVM-exception
#ifndef BOOTKILN_BOOTESTIMATE_H
#define BOOTKILN_BOOTESTIMATE_H

#include <cstdint>
#include <string>

struct ImagePlan;

// How long a boot takes from reset to the application's entry, by a model
// of the boot code's work (fitted to instruction counts of booted images).
struct BootEstimate {
    uint32_t freq_mhz = 0;
    uint64_t instructions = 0; // executed from reset to the entry
    double loader_ms = 0;      // those instructions, one per clock cycle
    double prom_ms = 0;        // wait cycles of PROM reads: instructions and stored bytes
    double console_ms = 0;     // the boot's console texts at the console rate
    double total_ms = 0;
};

// What the boot reads and prints, beside the instructions it executes, as
// the image's own record states it.
struct BootCosts {
    uint64_t instructions = 0;
    uint64_t prom_data_bytes = 0; // stored section bytes read from PROM
    // Of those, the compressed streams' bytes: Decode reads a stream twice
    // (its checksum first), and without caches both readings go to PROM.
    uint64_t compressed_bytes = 0;
    uint32_t freq_mhz = 0;
    uint32_t romws = 0;
    uint32_t romwidth = 0;
    uint32_t baud = 0;
    uint32_t console_bytes = 0;
    // ORVA: the memory controller starts with the PROM at its slowest
    // timing, which the start-up code replaces by -romws unless
    // reset_timing (-noinit) keeps it. ERC32: the same with the MEC, whose
    // PROM starts 8 bits wide at 15 wait states.
    bool orva = false;
    bool erc32 = false;
    bool reset_timing = false;
    // ORVA3, ORVA2 without -nocache: the caches are on while loading, so
    // each instruction word is fetched from PROM once; cached_fetch_words
    // are the words the boot code fetches after its first set-up.
    bool caches = false;
    uint64_t cached_fetch_words = 0;
    // -selfcheck: the PROM bytes the start-up code's CRC reads, one byte
    // load each (their instructions are in `instructions`).
    uint64_t selfcheck_bytes = 0;
};

// The start-up code's check of the image (-selfcheck), per PROM byte: a
// table step of the CRC, and one PROM access of 1 + -romws cycles.
constexpr double selfcheck_instructions_per_byte = 7.75;

// Milliseconds the self-check takes per MB of image at a clock and PROM
// wait states, for --help.
constexpr double selfcheck_ms_per_mb(double freq_mhz, double romws)
{
    return (selfcheck_instructions_per_byte + romws) * 1048576 / (freq_mhz * 1000);
}

// Instructions of the self-check over `bytes` PROM bytes, its table included.
uint64_t selfcheck_instructions(uint64_t bytes);

// Instructions of the boot besides placing sections and clearing ranges:
// processor and memory set-up, the plug-and-play scan, the loader's texts
// and its hand-over. `version` is the one the loader's banner shows.
uint64_t overhead_instructions(const ImagePlan &plan, const std::string &version);

// Bytes the boot prints on the console (0 with the texts off).
uint32_t console_bytes(const ImagePlan &plan, const std::string &version);

// Instructions to place one section: Decode on a stored stream (its header
// tells the work; `v8_multiply` for range-coded streams expanded with the V8
// multiply), else the word copy of `size` bytes.
uint64_t section_instructions(bool compressed, uint32_t size, const unsigned char *stored,
                              std::size_t stored_size, bool v8_multiply = false);

// Which Decode the image carries: none (nothing compressed), the default
// level's, or the range decoder (-maxcomp).
enum class DecodeKind { none, standard, range_coded };

// Instruction words that the boot code fetches, each once, with the caches
// on: the loader and its texts, the plug-and-play scan, Decode.
uint64_t cached_fetch_words(bool messages, bool pnp_scan, DecodeKind decode);

// Instructions to clear [start, end) with the image's memset.
uint64_t fill_instructions(uint32_t start, uint32_t end);

BootEstimate estimate_boot(const BootCosts &costs);

// The same estimate from the plan, before the image is built: the costs
// the image's record will state.
BootEstimate estimate_plan_boot(const ImagePlan &plan, const std::string &version);

// The model's assumptions, for --help.
const char *boot_estimate_assumptions();

#endif
