// SPDX-License-Identifier: Apache-2.0 WITH LLVM-exception
#include "family.h"

namespace
{

const std::vector<KilnFamily> families = {
    {"ORVA3", "orva3",
     unit_memory_controller | unit_caches | unit_plug_and_play | unit_debug_unit | unit_spi_memory |
         unit_ddr | unit_multiprocessor | unit_console_address},
    // Its console, timer and interrupt controller sit at fixed addresses.
    {"ORVA2", "orva2", unit_memory_controller | unit_caches},
    {"ERC32", "erc32", unit_mec},
    // Nothing is set up beyond the processor; the console fetches its
    // characters from memory itself.
    {"AGGA4", "agga4", unit_console_address},
};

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

const std::vector<KilnFamily> &kiln_families()
{
    return families;
}

const KilnFamily *kiln_family(const std::string &option)
{
    for (const KilnFamily &family : families) {
        if (option == family.option)
            return &family;
    }
    return nullptr;
}

const std::vector<KilnOptionUnit> &kiln_option_units()
{
    return option_units;
}

bool kiln_family_takes(const KilnFamily &family, const std::string &option)
{
    for (const KilnOptionUnit &u : option_units) {
        if (option == u.option)
            return (family.units & u.units) != 0;
    }
    return true;
}

std::string kiln_families_with(unsigned units)
{
    std::vector<const char *> names;
    for (const KilnFamily &family : families) {
        if ((family.units & units) != 0)
            names.push_back(family.name);
    }
    std::string text;
    for (size_t i = 0; i < names.size(); ++i) {
        if (i > 0)
            text += i + 1 == names.size() ? " and " : ", ";
        text += names[i];
    }
    return text;
}
