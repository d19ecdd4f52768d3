#include "memwords.h"

#include "options.h"
#include "regwords.h"

#include <string>
#include <vector>

namespace
{

// The field code of a value: its index in the table the form shows.
bool table_code(const std::vector<uint32_t> &table, uint32_t value, int *code)
{
    for (size_t i = 0; i < table.size(); ++i) {
        if (table[i] == value) {
            *code = int(i);
            return true;
        }
    }
    return false;
}

std::vector<uint32_t> powers(unsigned first, size_t count)
{
    std::vector<uint32_t> table;
    for (size_t i = 0; i < count; ++i)
        table.push_back(uint32_t(1) << (first + i));
    return table;
}

std::string list(const std::vector<uint32_t> &table)
{
    std::string text;
    for (uint32_t v : table)
        text += (text.empty() ? "" : ", ") + std::to_string(v);
    return text;
}

// Three consecutive words from `first` on: each as typed with the option of
// its name, or else as computed.
void typed_or_computed(const Options &options, const regwords::Words &computed,
                       regwords::Word first, uint32_t words[3])
{
    static const char *const names[regwords::word_count] = {
        "memcfg1", "memcfg2", "memcfg3", "ddrspa_cfg1", "ddr2spa_cfg1", "ddr2spa_cfg3"};
    const size_t base = static_cast<size_t>(first);
    for (size_t i = 0; i < 3; ++i)
        words[i] = options.number(names[base + i], computed.value[base + i]);
}

} // namespace

bool memory_words(const Options &options, uint32_t words[3], std::string *culprit,
                  std::string *what)
{
    regwords::MemParams m;
    auto code_of = [&](const char *option, uint32_t value, const std::vector<uint32_t> &table,
                       int *code) {
        if (table_code(table, value, code))
            return true;
        *culprit = std::string("-") + option;
        *what = std::to_string(value) + " is not one of " + list(table);
        return false;
    };

    m.freq = int(options.number("freq", 0));
    if (m.freq == 0)
        m.freq = 50;
    m.edac = options.has("edac");
    m.rmw = options.has("rmw");
    m.nosram = options.has("nosram");
    m.nosdram = options.number("sdram", 0) == 0;
    m.iows = int(options.number("iows", 7));

    std::vector<uint32_t> romsizes = powers(4, 15);
    romsizes.insert(romsizes.begin(), 0);
    std::vector<uint32_t> romws;
    for (uint32_t ws = 0; ws <= 30; ws += 2)
        romws.push_back(ws);
    const std::vector<uint32_t> widths = {8, 16, 32, 39};
    if (!code_of("iowidth", options.number("iowidth", 32), {8, 16, 32}, &m.iowidth) ||
        !code_of("romsize", options.number("romsize", 512), romsizes, &m.romsize) ||
        !code_of("romws", options.number("romws", 4), romws, &m.romws) ||
        !code_of("romwidth", options.number("romwidth", 8), widths, &m.romwidth) ||
        !code_of("ramwidth", options.number("ramwidth", 32), widths, &m.ramwidth))
        return false;

    // The totals are split evenly over the banks; each bank must be a size
    // the controller knows.
    const uint32_t ramcs = options.number("ramcs", 1);
    const uint32_t ram_kb = options.number("ramsize", 2048);
    if (!m.nosram && !code_of("ramsize", ramcs > 1 ? (ram_kb % ramcs ? 0 : ram_kb / ramcs) : ram_kb,
                              powers(3, 16), &m.ramsz)) {
        if (ramcs > 1)
            *what = std::to_string(ram_kb) + " kB over " + std::to_string(ramcs) +
                    " banks is not a bank size of " + list(powers(3, 16)) + " kB";
        return false;
    }
    const uint32_t ws = options.number("ramws", 0);
    m.ramrws = int(options.number("ramrws", ws));
    m.ramwws = int(options.number("ramwws", ws));

    if (!m.nosdram) {
        const uint32_t banks = options.number("sdrambanks", 1);
        const uint32_t sdram_mb = options.number("sdram", 0);
        if (!code_of("sdram", banks > 1 ? (sdram_mb % banks ? 0 : sdram_mb / banks) : sdram_mb,
                     powers(2, 8), &m.sdramsz)) {
            if (banks > 1)
                *what = std::to_string(sdram_mb) + " MB over " + std::to_string(banks) +
                        " banks is not a bank size of " + list(powers(2, 8)) + " MB";
            return false;
        }
    }
    m.col = int(options.number("col", 9)) - 8;
    m.trfc = int(options.number("trfc", 66));
    m.trp = int(options.number("trp", 20));
    m.cas = int(options.number("cas", 2)) - 2;
    const auto refresh = options.reals.find("refresh");
    if (refresh != options.reals.end())
        m.refresh = refresh->second;

    regwords::Words computed;
    regwords::encode_static(m, computed);
    typed_or_computed(options, computed, regwords::Word::memcfg1, words);
    return true;
}

bool ddr_words(const Options &options, uint32_t words[3], std::string *culprit, std::string *what)
{
    regwords::MemParams m;
    const uint32_t ram_mb = options.number("ddrram", 64);
    if (!table_code(powers(3, 8), ram_mb, &m.ddrram)) {
        *culprit = "-ddrram";
        *what = std::to_string(ram_mb) + " is not one of " + list(powers(3, 8));
        return false;
    }
    // The option's own table already limits the column size.
    table_code(powers(9, 4), options.number("ddrcol", 1024), &m.ddrcol);
    m.ddrfreq = int(options.number("ddrfreq", 90));
    const auto refresh = options.reals.find("ddrrefresh");
    if (refresh != options.reals.end())
        m.ddrrefresh = refresh->second;

    regwords::Words computed;
    regwords::encode_ddr(m, computed);
    typed_or_computed(options, computed, regwords::Word::ddrspa_cfg1, words);
    return true;
}
