// SPDX-License-Identifier: Apache-2.0 WITH LLVM-exception
#include "family.h"

#define KILN_BOOTIMAGE_LAYOUT_ONLY
#include "bootimage.h"
#include "kilnplan.h"

namespace
{

// ORVA2's on-chip devices: the memory controller, then the timer prescaler
// and the interrupt mask at fixed offsets from it.
constexpr uint32_t orva2_peripherals = 0x80000000;
// With the base above this gives 0x80000060, the start of the register range the ORVA2 help text
// names.
constexpr uint32_t orva2_timer_prescaler = 0x60;
// Gives 0x80000090. The table stores both sums as whole addresses, since 0 in those fields means
// that the family has none.
constexpr uint32_t orva2_interrupt_mask = 0x90;

// Each row: name, option, number, --help text; the memory controller and
// its fixed address, the console and its fixed address; the RAM's base and
// SDRAM's beside SRAM; the fixed timer prescaler and interrupt mask; the
// further units.
const std::vector<KilnFamily> &family_table()
{
    // Built on the first call and never changed or moved afterwards, so the references and
    // pointers the lookups below hand out stay valid until the program ends.
    static const std::vector<KilnFamily> families = {
        {"ORVA3", "orva3", KILN_TARGET_ORVA3, "ORVA3/4 target (default)",
         KilnMemoryController::orva, 0, KilnConsole::orva_uart, 0, 0x40000000, 0x60000000, 0, 0,
         unit_caches | unit_plug_and_play | unit_debug_unit | unit_spi_memory | unit_ddr |
             unit_multiprocessor | unit_multiply},
        // Its console, timer and interrupt controller sit at fixed addresses.
        {"ORVA2", "orva2", KILN_TARGET_ORVA2,
         "ORVA2 target: console UART at 0x80000070, timer and\n"
         "                            interrupt registers at 0x80000060-0x8000009c,\n"
         "                            no plug-and-play",
         KilnMemoryController::orva, orva2_peripherals, KilnConsole::orva_uart,
         KILN_ORVA2_UART_BASE, 0x40000000, 0x60000000, orva2_peripherals + orva2_timer_prescaler,
         orva2_peripherals + orva2_interrupt_mask, unit_caches | unit_multiply},
        {"ERC32", "erc32", KILN_TARGET_ERC32,
         "ERC32 target: console on the MEC's UART A at\n"
         "                            0x01f800e0, RAM at 0x02000000 (see ERC32 below)",
         KilnMemoryController::mec, 0, KilnConsole::mec_uart,
         KILN_MEC_BASE + KILN_MEC_UARTA_DATA, 0x02000000, 0, 0, 0, 0},
        // Nothing is set up beyond the processor; the console fetches its
        // characters from memory itself.
        {"AGGA4", "agga4", KILN_TARGET_AGGA4,
         "AGGA4 target: console on the fetching UART at -uart", KilnMemoryController::none, 0,
         KilnConsole::fetching_uart, 0, 0x40000000, 0, 0, 0, unit_multiply},
    };
    return families;
}

// In the order bootkiln checks them, so that the first option given is the
// one a refusal names.
const std::vector<KilnOptionUnit> option_units = {
    {"watchdog", unit_mec, true},
    {"dsutrace", unit_debug_unit, true},
    {"dsubreak", unit_debug_unit, true},
    {"dsustart", unit_debug_unit, true},
    {"duart", unit_debug_unit, true},
    {"dsubaud", unit_debug_unit, true},
    {"spimeas", unit_spi_memory, true},
    {"ddrspa_cfg1", unit_ddr, true},
    {"ddr2spa_cfg1", unit_ddr, true},
    {"ddr2spa_cfg3", unit_ddr, true},
    {"ddrram", unit_ddr, true},
    {"ddrbanks", unit_ddr, true},
    {"ddrcol", unit_ddr, true},
    {"ddrrefresh", unit_ddr, true},
    {"ddrfreq", unit_ddr, true},
    {"mp", unit_multiprocessor, true},
    {"nocache", unit_caches, false},
    {"nopnp", unit_plug_and_play, false},
    {"pnp", unit_plug_and_play, false},
    {"gpt", unit_plug_and_play, false},
    {"irqmp", unit_plug_and_play, false},
    {"memc", unit_plug_and_play, false},
    {"uart", unit_console_address, false},
    {"memcfg1", unit_memory_controller, false},
    {"memcfg2", unit_memory_controller, false},
    {"memcfg3", unit_memory_controller, false},
    {"romws", unit_memory_controller | unit_mec, false},
    {"romwidth", unit_memory_controller | unit_mec, false},
    {"ramws", unit_memory_controller | unit_mec, false},
    {"ramrws", unit_memory_controller | unit_mec, false},
    {"ramwws", unit_memory_controller | unit_mec, false},
    {"ramwidth", unit_memory_controller, false},
    {"rmw", unit_memory_controller, false},
    {"iows", unit_memory_controller, false},
    {"iowidth", unit_memory_controller, false},
    {"sdram", unit_memory_controller, false},
    {"sdrambanks", unit_memory_controller, false},
    {"col", unit_memory_controller, false},
    {"refresh", unit_memory_controller, false},
    {"trfc", unit_memory_controller, false},
    {"trp", unit_memory_controller, false},
    {"cas", unit_memory_controller, false},
};

} // namespace

// Derives the controller and console bits from the fields that already state them, so a table row
// lists only the rest. ORVA2 lists caches and multiply and gains the memory controller; AGGA4
// lists multiply and gains only the console address.
unsigned KilnFamily::units() const
{
    unsigned units = other_units;
    if (memory_controller == KilnMemoryController::orva)
        units |= unit_memory_controller;
    if (memory_controller == KilnMemoryController::mec)
        units |= unit_mec;
    // A fixed console address leaves -uart nothing to choose, so only families with 0 here (ORVA3
    // and AGGA4) get the bit.
    if (console_address == 0)
        units |= unit_console_address;
    return units;
}

const std::vector<KilnFamily> &kiln_families()
{
    return family_table();
}

// The default is whichever row stands first, so reordering the table changes it.
const KilnFamily &kiln_default_family()
{
    return family_table().front();
}

// The match is exact and case-sensitive, on the option without its dash: "orva2" finds a family,
// "ORVA2" and "-orva2" give nullptr.
const KilnFamily *kiln_family(const std::string &option)
{
    for (const KilnFamily &family : family_table()) {
        if (option == family.option)
            return &family;
    }
    return nullptr;
}

// A number that no row carries gives nullptr, so a caller passing one read from an image has to
// test the result.
const KilnFamily *kiln_family_of_code(uint32_t code)
{
    for (const KilnFamily &family : family_table()) {
        if (code == family.code)
            return &family;
    }
    return nullptr;
}

const std::vector<KilnOptionUnit> &kiln_option_units()
{
    return option_units;
}

// One shared bit is enough. "romws" carries the memory controller and MEC bits, so ERC32 takes it
// through the MEC alone, while AGGA4, with neither, does not.
bool kiln_family_takes(const KilnFamily &family, const std::string &option)
{
    for (const KilnOptionUnit &u : option_units) {
        if (option == u.option)
            return (family.units() & u.units) != 0;
    }
    // An option without a row concerns every family. A misspelt name ends here too, so true does
    // not prove that the option exists.
    return true;
}

// Names come in table order, and units that no family has give an empty string.
std::string kiln_families_with(unsigned units)
{
    // Collected first because the joining word depends on how many names there are.
    std::vector<const char *> names;
    for (const KilnFamily &family : family_table()) {
        if ((family.units() & units) != 0)
            names.push_back(family.name);
    }
    std::string text;
    for (size_t i = 0; i < names.size(); ++i) {
        // The last name is joined by " and ", the earlier ones by commas: three names give "ORVA3,
        // ORVA2 and ERC32", two give "ORVA3 and ORVA2", and one stands alone.
        if (i > 0)
            text += i + 1 == names.size() ? " and " : ", ";
        text += names[i];
    }
    return text;
}
