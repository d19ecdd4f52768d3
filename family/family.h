// SPDX-License-Identifier: Apache-2.0 WITH LLVM-exception
#ifndef KILN_FAMILY_H
#define KILN_FAMILY_H

#include <string>
#include <vector>

// What Boot Kiln knows of each processor family it builds images for: the
// one place that says which parts of a system bootkiln sets up on which
// family, and so which options apply to which target. bootkiln's image
// plan and kilnpanel's enabling rules both read it. Plain C++, no Qt, so
// that anything may link it.
//
// Today a family is a name, the option that chooses it and its units; the
// record is meant to grow into the whole description of a family (memory
// map, console, ...).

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
};

struct KilnFamily {
    const char *name;   // as messages and reports write it: "ORVA3"
    const char *option; // the option that chooses it, without its dash
    unsigned units;     // KilnUnit bits

    bool has(KilnUnit unit) const { return (units & unit) != 0; }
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

// The family chosen by that option ("orva2"), or nullptr.
const KilnFamily *kiln_family(const std::string &option);

// The options that apply to some families only, each with its unit.
// Options not listed apply to every family.
const std::vector<KilnOptionUnit> &kiln_option_units();

// Whether the option means something to images of the family.
bool kiln_family_takes(const KilnFamily &family, const std::string &option);

// The families that have any of the units, for messages: "ORVA3", "ORVA3
// and ORVA2".
std::string kiln_families_with(unsigned units);

#endif
