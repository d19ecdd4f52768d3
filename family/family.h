// SPDX-License-Identifier: Apache-2.0 WITH LLVM-exception
#ifndef KILN_FAMILY_H
#define KILN_FAMILY_H

#include <cstdint>
#include <string>
#include <vector>

// What Boot Kiln knows of each processor family it builds images for, in
// one record per family: the option that chooses it, its memory map, its
// console, its memory controller and which parts of a system bootkiln sets
// up on it. bootkiln's option table and help, its image plan and fit
// checks, the image data it writes, the reader of images, --info and the
// boot estimate read it, and so do kilnpanel's enabling rules. Plain C++,
// no Qt, so that anything may link it.
//
// The start-up code on the board cannot read this table: it dispatches on
// the family's `code`, which the start-up plan and the image descriptor
// carry (kilnplan.h).

// The parts of a system that only some families have, or that bootkiln
// sets up only on some.
enum KilnUnit : unsigned {
    // The ORVA memory controller: PROM, SRAM, I/O and SDRAM timing and
    // widths, written from its three words.
    unit_memory_controller = 1u << 0,
    // Caches bootkiln turns on while loading.
    unit_caches = 1u << 1,
    // Devices found by the plug-and-play scan, or at fixed addresses given
    // in its stead.
    unit_plug_and_play = 1u << 2,
    unit_debug_unit = 1u << 3,
    // The SPI memory controller's alternate scaler.
    unit_spi_memory = 1u << 4,
    unit_ddr = 1u << 5,
    // Further processors started through the interrupt controller.
    unit_multiprocessor = 1u << 6,
    // A console UART at the address -uart gives.
    unit_console_address = 1u << 7,
    // The ERC32's memory and peripheral controller: RAM and PROM sizes, PROM
    // width and wait states, UART A, the watchdog.
    unit_mec = 1u << 8,
    // The V8 integer multiply, which the -maxcomp decompressor uses with
    // -mv8. The ERC32 is a SPARC V7: it has none, and the instruction traps.
    unit_multiply = 1u << 9,
};

// The memory controller the start-up code sets up first thing at reset,
// before which the PROM answers at the reset's timing.
enum class KilnMemoryController {
    none, // nothing set up: the PROM keeps the board's timing
    orva, // the ORVA memory controller's three words (unit_memory_controller)
    mec,  // the ERC32 MEC's memory configuration and wait states (unit_mec)
};

// The console the loaders print on. Their console routine tells the kinds
// apart by the image's words _iserc32 and _agga4 (and, for an ORVA UART, by
// the processor's version), which bootkiln writes from this.
enum class KilnConsole {
    orva_uart,     // status and data words; the start-up code sets its scaler
    mec_uart,      // the MEC's UART A; its scaler is a field of the MEC
    fetching_uart, // fetches each character from memory; nothing to set up
};

struct KilnFamily {
    const char *name;   // as messages and reports write it: "ORVA3"
    const char *option; // the option that chooses it, without its dash
    // Its number in the start-up plan and the image descriptor
    // (KILN_TARGET_*), on which the start-up code dispatches.
    uint32_t code;
    const char *help; // --help's text for its option, wrapped as the others
    KilnMemoryController memory_controller;
    // Where the ORVA memory controller's words go when the family fixes
    // it; 0: at -memc.
    uint32_t memory_controller_address;
    KilnConsole console;
    // The console UART's fixed address; 0: at -uart (or, with the
    // plug-and-play scan, where the scan finds it).
    uint32_t console_address;
    // RAM: the start of SRAM (or of SDRAM or DDR alone), and where SDRAM
    // lies beside SRAM (0: the family has none there).
    uint32_t ram_base;
    uint32_t sdram_with_sram_base;
    // The timer prescaler and interrupt mask at fixed addresses, which the
    // start-up code sets without a scan or -gpt and -irqmp (0: none).
    uint32_t fixed_timer;
    uint32_t fixed_interrupt_mask;
    // KilnUnit bits beyond those its memory controller and console give
    // (see units()).
    unsigned other_units;

    // Every KilnUnit bit of the family: its memory controller's, the
    // console address when -uart sets it, and the others.
    unsigned units() const;
    bool has(KilnUnit unit) const { return (units() & unit) != 0; }
    // The loaders' words: the ERC32 console and clock word, and the AGGA4
    // console.
    bool mec_console() const { return console == KilnConsole::mec_uart; }
    bool fetching_console() const { return console == KilnConsole::fetching_uart; }
};

// An option that concerns some units (a family takes it when it has any of
// them), and whether bootkiln refuses it for a family without them
// (otherwise it has no effect there).
struct KilnOptionUnit {
    const char *option; // without its dash
    unsigned units;     // KilnUnit bits
    bool refused_elsewhere;
};

// Every family, the default one (ORVA3) first.
const std::vector<KilnFamily> &kiln_families();
const KilnFamily &kiln_default_family();

// The family chosen by that option ("orva2"), or nullptr.
const KilnFamily *kiln_family(const std::string &option);

// The family with that number in an image (KILN_TARGET_*), or nullptr.
const KilnFamily *kiln_family_of_code(uint32_t code);

// The options that apply to some families only, each with its unit.
// Options not listed apply to every family.
const std::vector<KilnOptionUnit> &kiln_option_units();

// Whether the option means something to images of the family.
bool kiln_family_takes(const KilnFamily &family, const std::string &option);

// The families that have any of the units, for messages: "ORVA3", "ORVA3
// and ORVA2".
std::string kiln_families_with(unsigned units);

#endif
