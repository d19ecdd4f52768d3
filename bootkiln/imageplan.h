// SPDX-License-Identifier: Apache-2.0 WITH LLVM-exception
#ifndef BOOTKILN_IMAGEPLAN_H
#define BOOTKILN_IMAGEPLAN_H

#include "family.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct ElfFile;
struct ElfSegment;
struct Failure;
struct Options;

// One entry of the image's section table with the bytes stored for it.
struct StoredSection {
    uint32_t paddr = 0;
    uint32_t len = 0; // the loader copies (len >> 2) + 1 words
    bool compressed = false;
    std::string name;  // at most 15 characters
    uint32_t size = 0; // the segment's file bytes
    std::vector<uint8_t> stored;
};

// A RAM range the start-up code clears before the loader runs.
struct ZeroFill {
    uint32_t start = 0;
    uint32_t end = 0;
};

// Application bytes placed in the image at their own PROM address.
struct RomSegment {
    uint32_t addr = 0;
    std::string name;
    std::vector<uint8_t> bytes;
};

// A range of target addresses, [start, end); end may be 4 GiB.
struct MemRange {
    uint64_t start = 0;
    uint64_t end = 0;
    bool holds(uint64_t from, uint64_t to) const { return from >= start && to <= end; }
};

// Processors that %asr17 can tell apart.
constexpr unsigned max_processors = 16;

// Everything the generated start-up code and image data need, with every
// value already checked. make_plan sets every field from the options, whose
// record holds the defaults. Addresses are 32-bit target addresses.
struct ImagePlan {
    // The processor family the image boots.
    const KilnFamily *family = &kiln_default_family();
    uint32_t rstaddr = 0;
    uint32_t entry = 0;
    uint32_t freq_mhz = 0;
    uint32_t baud = 0;
    uint32_t uart_scaler = 0;
    bool pnp = true;
    uint32_t pnp_ioarea = 0xfff00000; // I/O area scanned for plug-and-play records
    bool init = true;                 // set up memory controller, UART, timer, interrupts
    uint32_t uart = 0;
    uint32_t gpt = 0;
    uint32_t irqmp = 0;
    uint32_t memc = 0;
    uint32_t memcfg[3] = {0, 0, 0};
    bool edac = false;
    bool float_unit = true; // switch the FPU on when there is one
    bool caches = true;     // ORVA: caches on while loading and for the application
    // -maxcomp: sections range-coded; the image links the Decode that
    // expands them, and the decoder's state lies with the loader's data.
    bool max_compression = false;
    bool v8_multiply = false; // -mv8 on a family with the V8 multiply
    uint32_t ram_base = 0x40000000;
    uint32_t ram_bytes = 0; // cleared with -edac
    // The RAM the memory options describe (none when unknown) and the
    // option that sized it; every loaded segment, the loader's stack and
    // its data must lie inside.
    std::vector<MemRange> ram;
    std::string ram_source;
    // The PROM from address 0 on: its size in bytes (0 when no size is
    // known) and the option that gave it. The image from rstaddr on must
    // end inside.
    uint64_t prom_bytes = 0;
    std::string prom_source;
    uint32_t stack_top = 0;   // the loader's data lies just below
    std::string stack_source; // the option that set stack_top
    // Whether the user gave those options; a fit error names the option
    // given, or says which default applied (fit_culprit, size_words).
    bool ram_given = false;
    bool prom_given = false;
    bool stack_given = false;
    // The PROM as the memory options describe it: its size in bytes (0 when
    // no size is known for the target), wait states and data bus width.
    uint32_t prom_capacity = 0;
    uint32_t romws = 0;
    uint32_t romwidth = 0;
    bool bmsg = true;
    // Check the image's CRC at boot, and go on after a mismatch.
    bool selfcheck = false;
    bool selfcheck_continue = false;
    std::string filename;
    std::string configmsg;
    std::vector<StoredSection> sections;
    std::vector<ZeroFill> zero_fills;
    // Multiprocessor start (-mp): the boot processor starts processors 1 to
    // mp_count - 1 through the interrupt controller, or as many as it
    // reports when mp_count is 0. Processor n begins at mp_entries[n] with
    // its stack pointer below mp_stacks[n] (both filled for every index).
    bool mp = false;
    uint32_t mp_count = 0;
    std::vector<uint32_t> mp_entries;
    std::vector<uint32_t> mp_stacks;
    std::vector<uint32_t> mp_uarts; // further console UARTs set up like the first
    bool bdinit = false;            // call bdinit1 and bdinit2 of ./bdinit.o
    // Debug unit: its control word is written at reset when tracing or the
    // break bit is asked for; its UART's scaler only when a rate is given.
    bool dsu = false;
    uint32_t dsu_base = 0;
    uint32_t dsu_control = 0;
    uint32_t dsu_uart = 0;
    uint32_t dsu_uart_scaler = 0;
    bool dsu_uart_baud = false;
    // Devices only plug-and-play records locate: the SPI memory controller
    // (alternate scaler on) and the DDR and DDR2 controllers (their words).
    bool spimeas = false;
    bool ddr = false;
    uint32_t ddr_cfg1 = 0;
    uint32_t ddr2_cfg1 = 0;
    uint32_t ddr2_cfg3 = 0;
    // ERC32: the MEC's memory configuration (RAM size, PROM size and PROM
    // width fields, in place) and wait-state word (RAM read and write, PROM
    // read and write fields, in place), and the scaler of its UARTs.
    uint32_t mec_memory_config = 0;
    uint32_t mec_wait_states = 0;
    uint32_t mec_uart_scaler = 0;
    // ERC32: the watchdog keeps running for the application (-watchdog)
    // instead of being disabled for good at reset.
    bool watchdog_armed = false;
    // Application segments that stay in PROM at their own addresses (-ecos).
    std::vector<RomSegment> rom_segments;
    // Things the user asked for that this image cannot do, said on stderr.
    std::vector<std::string> warnings;
    // What the image records of its making: RAM timing, and the generator,
    // the cross linker and the input files with their SHA-256 (filled in
    // by the caller, which read the files).
    uint32_t ramrws = 0;
    uint32_t ramwws = 0;
    uint32_t ramwidth = 0;
    std::string generator_version;
    std::string linker_version;
    struct Input {
        std::string name;
        std::string sha256;
    };
    std::vector<Input> inputs;
};

// Compresses one segment's bytes into a stream the target's Decode expands;
// false with the reason when it cannot. An empty stream stores the segment
// as it is (only for a word-aligned segment, which the loader can copy).
using Compressor = std::function<bool(const ElfSegment &segment, std::vector<uint8_t> *stream,
                                      std::string *error)>;

// Builds the plan for the chosen target from the options and the input files
// (in command-line order). Fails, naming the option or file, on a target or
// option this generator does not handle, overlapping segments, or a value
// the hardware cannot take.
bool make_plan(const Options &options, const std::vector<std::string> &paths,
               const std::vector<ElfFile> &files, const Compressor &compress, ImagePlan *plan,
               Failure *failure);

// The culprit of a fit error: the option, when the user gave it; none when
// its default applied (the message then says so).
std::string fit_culprit(const std::string &option, bool given);

// A memory as a fit error names it: "the PROM of 65536 bytes (-romsize)",
// or "the default PROM size of 512 kB".
std::string prom_words(const ImagePlan &plan);
std::string ram_words(const ImagePlan &plan);

// Checks that the loader's stack and data, from `low` up to the stack top,
// lie in the plan's RAM (when its size is known).
bool check_loader_area_in_ram(const ImagePlan &plan, uint64_t low, Failure *failure);

// Whom a fit error about the loader's stack and data blames: a stack top
// given, else the RAM option that put it at the top of RAM when given; and
// what it says the user can do, never to give an option already given.
std::string loader_area_culprit(const ImagePlan &plan);
std::string loader_area_advice(const ImagePlan &plan);

// Checks that `bytes` of image from the plan's rstaddr on fit the PROM the
// options describe; `what` says which part of the image is meant.
bool check_prom_fit(const ImagePlan &plan, uint64_t bytes, const std::string &what,
                    Failure *failure);

// Room the start-up code, trap table and section table take at least, for
// the checks before the image is linked.
constexpr uint32_t min_boot_code_bytes = 4096;

// UART scaler for the clock and baud rate, rounded to the nearest value;
// false when the rate cannot be reached.
bool uart_scaler(uint32_t freq_mhz, uint32_t baud, uint32_t *scaler);

#endif
