// SPDX-License-Identifier: Apache-2.0 WITH LLVM-exception
#include "memwords.h"

#include "fieldcodes.h"
#include "options.h"
#include "regwords.h"

#include <string>

namespace
{

using regwords::FieldCodes;

// Three consecutive words from `first` on: each as typed, or else as
// computed.
void typed_or_computed(const Setting<uint32_t> *const typed[3], const regwords::Words &computed,
                       regwords::Word first, uint32_t words[3])
{
    // The enumerator is used as an index into computed.value, so the three words must be
    // neighbours in regwords::Word, in the same order as the entries of typed. For memory_words, i
    // = 1 pairs -memcfg2 with the slot right after memcfg1.
    const size_t base = static_cast<size_t>(first);
    // The given mark decides, not the value, so a word typed as 0 is kept and not replaced by the
    // computed one.
    for (size_t i = 0; i < 3; ++i)
        words[i] = typed[i]->given ? typed[i]->value : computed.value[base + i];
}

} // namespace

// Translates the options into controller field codes, encodes them and lets typed words override
// the result. The option values are checked even when all three words are typed. On failure words
// is left untouched, and culprit and what describe the first value that has no code.
bool memory_words(const Options &options, uint32_t words[3], std::string *culprit,
                  std::string *what)
{
    regwords::MemParams m;
    auto code_of = [&](const char *option, uint32_t value, const FieldCodes &codes, int *code) {
        if (codes.code_of(value, code))
            return true;
        *culprit = std::string("-") + option;
        *what = std::to_string(value) + " is not one of " + codes.list();
        return false;
    };

    m.freq = int(options.freq.value);
    m.edac = options.edac;
    m.rmw = options.rmw;
    m.nosram = options.nosram;
    m.nosdram = options.sdram.value == 0;
    m.iows = int(options.iows.value);
    // The chain stops at the first option without a code, so the error names that one and the
    // later fields stay unset.
    if (!code_of("iowidth", options.iowidth.value, regwords::io_width, &m.iowidth) ||
        !code_of("romsize", options.romsize.value, regwords::rom_kb, &m.romsize) ||
        !code_of("romws", options.romws.value, regwords::rom_waitstates, &m.romws) ||
        !code_of("romwidth", options.romwidth.value, regwords::rom_width, &m.romwidth) ||
        !code_of("ramwidth", options.ramwidth.value, regwords::ram_width, &m.ramwidth))
        return false;

    // The totals are split evenly over the banks; each bank must be a size
    // the controller knows.
    const uint32_t ramcs = options.ramcs.value;
    const uint32_t ram_kb = options.ramsize.value;
    // With several banks the code is looked up for one bank: 2048 kB over 2 banks asks for 1024. A
    // total that does not divide, such as 1000 kB over 3, asks for 0 instead of a size rounded
    // down. A count of 0 or 1 uses the total as it is, which also avoids dividing by zero.
    if (!m.nosram && !code_of("ramsize", ramcs > 1 ? (ram_kb % ramcs ? 0 : ram_kb / ramcs) : ram_kb,
                              regwords::ram_bank_kb, &m.ramsz)) {
        // The message from code_of would quote the size of one bank, or 0, which the user did not
        // type; this one gives the total and the bank count instead.
        if (ramcs > 1)
            *what = std::to_string(ram_kb) + " kB over " + std::to_string(ramcs) +
                    " banks is not a bank size of " + regwords::ram_bank_kb.list() + " kB";
        return false;
    }
    // -ramws serves both directions unless the specific option was given: -ramws 2 -ramrws 1 means
    // 1 wait state for reads and 2 for writes.
    const uint32_t ws = options.ramws.value;
    m.ramrws = int(options.ramrws.given ? options.ramrws.value : ws);
    m.ramwws = int(options.ramwws.given ? options.ramwws.value : ws);

    if (!m.nosdram) {
        const uint32_t banks = options.sdrambanks.value;
        const uint32_t sdram_mb = options.sdram.value;
        // The same split as for SRAM, in MB: 64 MB over 2 banks looks up 32. The whole step is
        // skipped when -sdram is 0.
        if (!code_of("sdram", banks > 1 ? (sdram_mb % banks ? 0 : sdram_mb / banks) : sdram_mb,
                     regwords::sdram_bank_mb, &m.sdramsz)) {
            if (banks > 1)
                *what = std::to_string(sdram_mb) + " MB over " + std::to_string(banks) +
                        " banks is not a bank size of " + regwords::sdram_bank_mb.list() + " MB";
            return false;
        }
    }
    // The option counts column address bits, from 8; the field holds bits - 8.
    m.col = int(options.col.value) - 8;
    m.trfc = int(options.trfc.value);
    m.trp = int(options.trp.value);
    if (!code_of("cas", options.cas.value, regwords::cas_cycles, &m.cas))
        return false;
    m.refresh = options.refresh.value;

    regwords::Words computed;
    regwords::encode_static(m, computed);
    const Setting<uint32_t> *const typed[3] = {&options.memcfg1, &options.memcfg2,
                                               &options.memcfg3};
    typed_or_computed(typed, computed, regwords::Word::memcfg1, words);
    return true;
}

// Works like memory_words for the DDR options: the bank size is the one value that can be refused
// here, and words is written only on success.
bool ddr_words(const Options &options, uint32_t words[3], std::string *culprit, std::string *what)
{
    regwords::MemParams m;
    const uint32_t ram_mb = options.ddrram.value;
    if (!regwords::ddr_bank_mb.code_of(ram_mb, &m.ddrram)) {
        *culprit = "-ddrram";
        *what = std::to_string(ram_mb) + " is not one of " + regwords::ddr_bank_mb.list();
        return false;
    }
    // The option's own table already limits the column size.
    regwords::ddr_columns.code_of(options.ddrcol.value, &m.ddrcol);
    m.ddrfreq = int(options.ddrfreq.value);
    m.ddrrefresh = options.ddrrefresh.value;

    regwords::Words computed;
    regwords::encode_ddr(m, computed);
    // The order must match regwords::Word from ddrspa_cfg1 on, because typed_or_computed pairs the
    // entries with the computed words by position.
    const Setting<uint32_t> *const typed[3] = {&options.ddrspa_cfg1, &options.ddr2spa_cfg1,
                                               &options.ddr2spa_cfg3};
    typed_or_computed(typed, computed, regwords::Word::ddrspa_cfg1, words);
    return true;
}
