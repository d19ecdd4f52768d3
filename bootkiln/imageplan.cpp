// SPDX-License-Identifier: Apache-2.0 WITH LLVM-exception
#include "imageplan.h"

#include "elffile.h"
#include "family.h"
#include "memwords.h"
#include "options.h"
#include "textform.h"

#define KILN_BOOTIMAGE_LAYOUT_ONLY
#include "bootimage.h"
#include "lzdecode.h"

#include <algorithm>
#include <cstdio>

namespace
{

constexpr uint32_t ram_base = 0x40000000;
// Characters of a section name the section table holds (its NUL aside).
constexpr size_t max_section_name = KILN_SECTION_NAME_SIZE - 1;

constexpr uint32_t dsu_default_control = 0xcf;
constexpr uint32_t dsu_break_on_error_trap = 0x20; // the BZ bit

constexpr uint32_t erc32_ram_base = 0x02000000;
// The MEC's memory configuration knows RAM sizes of 256 kB and PROM sizes
// of 128 kB times a power of two (codes 0 to 7), and PROMs 8 or 32 bits
// wide; until it is written it decodes the sizes of code 0. Its wait-state
// word has 2-bit RAM and 4-bit PROM fields. Its UART scaler is an 8-bit
// divisor of the clock by 32 times the rate.
constexpr uint32_t mec_ram_unit_kb = 256;
constexpr uint32_t mec_prom_unit_kb = 128;
constexpr uint32_t mec_size_codes = 8;
constexpr int mec_ram_size_shift = 10;
constexpr int mec_prom_size_shift = 18;
constexpr uint32_t mec_prom_width_32 = 1u << 17;
constexpr int mec_ram_read_ws_shift = 0;
constexpr int mec_ram_write_ws_shift = 2;
constexpr int mec_prom_read_ws_shift = 4;
constexpr int mec_prom_write_ws_shift = 8;
constexpr uint32_t mec_prom_max_ws = 15;
constexpr uint32_t mec_uart_max_scaler = 255;
constexpr uint32_t erc32_console = 0x01f800e0; // the MEC's UART A data register
// With SRAM present, the memory controller maps SDRAM into the upper half
// of the RAM area; without SRAM, SDRAM (or DDR) starts at the RAM base.
constexpr uint32_t sdram_with_sram_base = 0x60000000;
// The PROM area of the ORVA memory controller and of the ERC32 MEC: an
// image placed beyond it (in RAM, for a debug load) has no PROM to fit.
constexpr uint64_t prom_area_end = 0x20000000;
// Below the loader's data lie its first frame and the room for its stack.
constexpr uint32_t loader_first_frame = 96;
// Beyond the stored sections the start-up code and loader take some
// kilobytes; an image must leave at least this much before 4 GiB.
constexpr uint64_t boot_code_reserve = 0x10000;
constexpr uint32_t orva2_uart = 0x80000070;
constexpr uint32_t orva2_memc = 0x80000000;
// Further processors without -mpstack: 64 KiB of stack each, below the
// boot processor's.
constexpr uint32_t mp_stack_spacing = 0x10000;

// The family records say what each target has; these are the fields of
// the options and the plan that choose it.
struct TargetChoice {
    bool Options::*chosen;
    Target target;
};
const std::pair<const char *, TargetChoice> target_choices[] = {
    {"orva3", {&Options::orva3, Target::orva3}},
    {"orva2", {&Options::orva2, Target::orva2}},
    {"erc32", {&Options::erc32, Target::erc32}},
    {"agga4", {&Options::agga4, Target::agga4}},
};

std::string base_name(const std::string &path)
{
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The name the loader prints for a section: the input's name when it is
// printable text, cut to what the section table holds, otherwise one of
// our own.
std::string section_name(const std::string &name, size_t index)
{
    const bool printable = std::all_of(name.begin(), name.end(), [](char c) {
        return static_cast<unsigned char>(c) >= 0x20 && static_cast<unsigned char>(c) < 0x7f;
    });
    if (name.empty() || !printable)
        return "segment" + std::to_string(index);
    return name.substr(0, max_section_name);
}

struct Placed {
    const ElfSegment *segment;
    size_t file;
};

// The multiprocessor lists: each names processors 0 to n-1, so its first
// value is the boot processor's and stands for -entry, -stack or -uart when
// those are not given.
bool plan_processors(const Options &options, const KilnFamily &family, ImagePlan *plan,
                     Failure *failure)
{
    auto fail = [&](const std::string &culprit, const std::string &what) {
        *failure = {culprit, what, exit_usage};
        return false;
    };
    const std::pair<const char *, const Setting<std::vector<uint32_t>> *> lists[] = {
        {"mpentry", &options.mpentry}, {"mpstack", &options.mpstack}, {"mpuart", &options.mpuart}};
    plan->mp = options.mp;
    const char *first = nullptr;
    for (const auto &[name, list] : lists) {
        if (!list->given)
            continue;
        if (!plan->mp)
            return fail(std::string("-") + name, "needs -mp");
        if (!first) {
            first = name;
            plan->mp_count = uint32_t(list->value.size());
        } else if (list->value.size() != plan->mp_count) {
            return fail(std::string("-") + name,
                        std::to_string(list->value.size()) + " addresses, but -" + first + " has " +
                            std::to_string(plan->mp_count) + " (one per processor)");
        }
    }
    if (!plan->mp)
        return true;
    if (!family.has(unit_multiprocessor))
        return fail("-mp", "multiprocessor start needs the " +
                               kiln_families_with(unit_multiprocessor) + " interrupt controller");
    if (options.mpuart.given && plan->pnp)
        return fail("-mpuart", "only possible with -nopnp");

    const std::vector<uint32_t> &entries = options.mpentry.value;
    const std::vector<uint32_t> &stacks = options.mpstack.value;
    const std::vector<uint32_t> &uarts = options.mpuart.value;
    if (!entries.empty() && !options.entry.given)
        plan->entry = entries[0];
    if (!stacks.empty() && !options.stack.given) {
        plan->stack_top = stacks[0] & ~7u;
        plan->stack_source = "-mpstack";
        plan->stack_given = true;
    }
    if (!uarts.empty()) {
        if (!options.uart.given)
            plan->uart = uarts[0];
        plan->mp_uarts.assign(uarts.begin() + 1, uarts.end());
    }
    for (uint32_t n = 0; n < max_processors; ++n) {
        plan->mp_entries.push_back(n < entries.size() ? entries[n] : plan->entry);
        if (n < stacks.size())
            plan->mp_stacks.push_back(stacks[n] & ~7u);
        else if (n == 0)
            plan->mp_stacks.push_back(plan->stack_top);
        else if (plan->stack_top > n * mp_stack_spacing)
            plan->mp_stacks.push_back(plan->stack_top - n * mp_stack_spacing);
        else
            return fail(plan->stack_source, "no room below " + hex(plan->stack_top) +
                                                " for the stacks of further processors; give "
                                                "-mpstack");
    }
    return true;
}

// The code of a MEC size field: `unit` kB times 2 to the code.
bool mec_size_code(uint32_t kb, uint32_t unit, uint32_t *code)
{
    for (*code = 0; *code < mec_size_codes; ++*code) {
        if ((unit << *code) == kb)
            return true;
    }
    return false;
}

// The MEC's memory configuration, wait states and UART scaler, each within
// the ERC32's own field ranges.
bool plan_mec(const Options &options, uint32_t ram_kb, ImagePlan *plan, Failure *failure)
{
    auto fail = [&](const std::string &culprit, const std::string &what) {
        *failure = {culprit, what, exit_usage};
        return false;
    };
    uint32_t ram_code = 0;
    if (!mec_size_code(ram_kb, mec_ram_unit_kb, &ram_code))
        return fail(options.ramsize.given ? "-ramsize" : "-erc32",
                    std::to_string(ram_kb) + " kB is not an ERC32 RAM size (256 kB times a power "
                                             "of two, up to 32768 kB)");
    // -romsize 0 (no size known): the MEC decodes all it can.
    const uint32_t rom_kb = options.romsize.value;
    uint32_t prom_code = mec_size_codes - 1;
    if (rom_kb != 0 && !mec_size_code(rom_kb, mec_prom_unit_kb, &prom_code))
        return fail(options.romsize.given ? "-romsize" : "-erc32",
                    std::to_string(rom_kb) + " kB is not an ERC32 PROM size (128 kB times a power "
                                             "of two, up to 16384 kB, or 0 for not known)");
    const uint32_t width = options.romwidth.value;
    if (width != 8 && width != 32)
        return fail("-romwidth", std::to_string(width) + " is not an ERC32 PROM width (8 or 32)");
    const uint32_t romws = options.romws.value;
    if (romws > mec_prom_max_ws)
        return fail("-romws", std::to_string(romws) +
                                  " is out of range for the ERC32 PROM, expected 0 to 15");
    const uint32_t ramrws = options.ramrws.given ? options.ramrws.value : options.ramws.value;
    const uint32_t ramwws = options.ramwws.given ? options.ramwws.value : options.ramws.value;
    plan->mec_memory_config = ram_code << mec_ram_size_shift | prom_code << mec_prom_size_shift |
                              (width == 32 ? mec_prom_width_32 : 0);
    // The PROM's write wait states matter only to a program that writes
    // it; they follow the read ones, as -romws sets both on ORVA.
    plan->mec_wait_states = ramrws << mec_ram_read_ws_shift | ramwws << mec_ram_write_ws_shift |
                            romws << mec_prom_read_ws_shift | romws << mec_prom_write_ws_shift;
    const uint64_t clock = uint64_t(plan->freq_mhz) * 1000000;
    const uint64_t divisor = uint64_t(plan->baud) * 32;
    const uint64_t rounded = (clock + divisor / 2) / divisor;
    if (rounded < 1 || rounded - 1 > mec_uart_max_scaler) {
        *failure = {"-baud",
                    std::to_string(plan->baud) + " cannot be reached by the ERC32 UART with a " +
                        std::to_string(plan->freq_mhz) + " MHz clock",
                    exit_usage};
        return false;
    }
    plan->mec_uart_scaler = uint32_t(rounded - 1);
    return true;
}

// Options for parts of the system the family does not have, which bootkiln
// refuses rather than ignores. The multiprocessor start says why on its own.
bool check_family_options(const Options &options, const KilnFamily &family, Failure *failure)
{
    for (const KilnOptionUnit &u : kiln_option_units()) {
        if (u.refused_elsewhere && u.units != unit_multiprocessor && !(family.units & u.units) &&
            option_given(options, u.option)) {
            *failure = {std::string("-") + u.option,
                        "for " + kiln_families_with(u.units) + " targets only", exit_usage};
            return false;
        }
    }
    return true;
}

// The debug unit, the SPI memory controller and the DDR controllers.
bool plan_orva3_devices(const Options &options, const KilnFamily &family, ImagePlan *plan,
                        Failure *failure)
{
    plan->dsu = options.dsutrace || options.dsubreak;
    plan->dsu_base = options.dsustart.value;
    plan->dsu_control = dsu_default_control | (options.dsubreak ? dsu_break_on_error_trap : 0);
    plan->dsu_uart = options.duart.value;
    plan->dsu_uart_baud = options.dsubaud.given;
    if (plan->dsu_uart_baud) {
        const uint32_t rate = options.dsubaud.value;
        if (!uart_scaler(plan->freq_mhz, rate, &plan->dsu_uart_scaler)) {
            *failure = {"-dsubaud",
                        std::to_string(rate) + " cannot be reached with a " +
                            std::to_string(plan->freq_mhz) + " MHz clock",
                        exit_usage};
            return false;
        }
    }

    // Only the plug-and-play scan says where these controllers are.
    const bool scanned = plan->pnp && plan->init;
    plan->spimeas = options.spimeas && scanned;
    if (options.spimeas && !scanned)
        plan->warnings.push_back("-spimeas: no SPI memory controller is set up without the "
                                 "plug-and-play scan (-nopnp, -noinit)");
    std::string culprit, what;
    uint32_t words[3];
    if (!ddr_words(options, words, &culprit, &what)) {
        *failure = {culprit, what, exit_usage};
        return false;
    }
    plan->ddr_cfg1 = words[0];
    plan->ddr2_cfg1 = words[1];
    plan->ddr2_cfg3 = words[2];
    plan->ddr = family.has(unit_ddr) && scanned;
    for (const KilnOptionUnit &u : kiln_option_units()) {
        if (u.units == unit_ddr && option_given(options, u.option) && !scanned) {
            plan->warnings.push_back(std::string("-") + u.option +
                                     ": no DDR controller is set up without the plug-and-play "
                                     "scan (-nopnp, -noinit)");
            break;
        }
    }
    return true;
}

std::string range_text(uint64_t start, uint64_t end)
{
    return hex(uint32_t(start)) + " to " +
           (end >> 32 ? std::string("0x100000000") : hex(uint32_t(end)));
}

// The RAM ranges the memory options describe, and the option to name when
// a segment does not fit them. Nothing is known when RAM is described by
// -stack alone.
void plan_ram(const Options &options, bool sram, uint32_t ram_kb, uint32_t sdram_mb, bool ddr_ram,
              uint64_t ddr_mb, ImagePlan *plan)
{
    auto add = [&](uint64_t start, uint64_t bytes) {
        if (bytes)
            plan->ram.push_back({start, std::min<uint64_t>(start + bytes, uint64_t(1) << 32)});
    };
    const uint64_t sram_bytes = options.ramcs.value == 0 ? 0 : uint64_t(ram_kb) * 1024;
    const uint64_t sdram_bytes = uint64_t(sdram_mb) << 20;
    if (plan->target == Target::erc32) {
        add(plan->ram_base, sram_bytes);
        plan->ram_source = "-ramsize";
        plan->ram_given = options.ramsize.given;
        return;
    }
    if (sram) {
        add(plan->ram_base, sram_bytes);
        if (plan->target != Target::agga4)
            add(sdram_with_sram_base, sdram_bytes);
        plan->ram_source = "-ramsize";
        plan->ram_given = options.ramsize.given || options.ramcs.given || options.sdram.given;
    } else if (ddr_ram) {
        add(plan->ram_base, ddr_mb << 20);
        plan->ram_source = "-ddrram";
        plan->ram_given = true;
    } else {
        add(plan->ram_base, sdram_bytes);
        plan->ram_source = "-sdram";
        plan->ram_given = options.sdram.given;
    }
}

// The PROM's size: -romsize when given; where bootkiln sets up the ORVA
// memory controller or the ERC32 MEC, the size it writes there (512 kB by
// default). 0 stands for no known size.
void plan_prom(const Options &options, ImagePlan *plan)
{
    const bool controller_set = plan->init && plan->target != Target::agga4;
    if (options.romsize.given || controller_set)
        plan->prom_bytes = uint64_t(options.romsize.value) * 1024;
    plan->prom_source = "-romsize";
    plan->prom_given = options.romsize.given;
}

// ERC32 with -noinit: nothing sets up the MEC, which keeps decoding the
// reset's 128 kB of PROM and 256 kB of RAM; an access beyond traps. The
// image, the loaded segments and the loader's stack must lie there, unless
// -bdinit's first routine, which runs before anything beyond is read, sets
// the MEC up (said in a warning).
bool plan_erc32_reset_decode(const Options &options, ImagePlan *plan, Failure *failure)
{
    if (plan->target != Target::erc32 || plan->init)
        return true;
    const uint64_t prom = uint64_t(mec_prom_unit_kb) * 1024;
    const uint64_t ram_end = plan->ram_base + uint64_t(mec_ram_unit_kb) * 1024;
    const std::string reset_decode =
        "the ERC32 MEC decodes only 128 kB of PROM and 256 kB of RAM (to " +
        hex(uint32_t(ram_end)) + ") until it is set up, which -noinit leaves out";
    if (options.bdinit) {
        if (plan->stack_top > ram_end || plan->prom_bytes == 0 || plan->prom_bytes > prom)
            plan->warnings.push_back("-noinit: " + reset_decode +
                                     "; bdinit1 must set the MEC's memory configuration");
        return true;
    }
    if (plan->stack_top > ram_end) {
        *failure = {"-noinit",
                    reset_decode + ": the loader's stack top " + hex(plan->stack_top) +
                        " lies beyond; give -stack " + hex(uint32_t(ram_end)) +
                        " or lower, or -bdinit with a bdinit1 that sets the MEC up",
                    exit_usage};
        return false;
    }
    if (plan->prom_bytes == 0 || plan->prom_bytes > prom) {
        plan->prom_bytes = prom;
        plan->prom_source = "-noinit";
        plan->prom_given = true;
    }
    for (MemRange &r : plan->ram)
        r.end = std::min(r.end, ram_end);
    plan->ram_source = "-noinit";
    plan->ram_given = true;
    return true;
}

// The ranges that must stay clear of the loader's stack and data, which
// lie from `low` up to the stack top.
bool check_loader_area_clear(const ImagePlan &plan, const std::vector<MemRange> &used, uint64_t low,
                             Failure *failure)
{
    const uint64_t high = plan.stack_top;
    for (const MemRange &r : used) {
        if (r.start < high && r.end > low) {
            *failure = {loader_area_culprit(plan),
                        "segment at " + hex(uint32_t(r.start)) +
                            " overlaps the boot loader's stack and data (" + range_text(low, high) +
                            ")" + loader_area_advice(plan),
                        exit_input};
            return false;
        }
    }
    return true;
}

const char *target_display_name(Target target)
{
    for (const auto &[option, choice] : target_choices) {
        if (choice.target == target)
            return kiln_family(option)->name;
    }
    return "ORVA3";
}

} // namespace

std::string fit_culprit(const std::string &option, bool given)
{
    return given ? option : "";
}

std::string prom_words(const ImagePlan &plan)
{
    const std::string kb = std::to_string(plan.prom_bytes / 1024) + " kB";
    if (plan.prom_source == "-noinit")
        return "the " + kb + " of PROM the ERC32 MEC decodes from reset (-noinit)";
    return plan.prom_given ? "the " + plan.prom_source + " PROM of " + kb
                           : "the default PROM size of " + kb;
}

std::string ram_words(const ImagePlan &plan)
{
    std::string ranges;
    for (const MemRange &r : plan.ram)
        ranges += (ranges.empty() ? "" : ", ") + range_text(r.start, r.end);
    const uint64_t first = plan.ram.empty() ? 0 : plan.ram.front().end - plan.ram.front().start;
    return std::string("the ") + target_display_name(plan.target) + " RAM (" + ranges +
           (plan.ram_given ? ", by " + plan.ram_source
                           : ": the default " + plan.ram_source + " of " +
                                 std::to_string(first / 1024) + " kB") +
           ")";
}

std::string loader_area_culprit(const ImagePlan &plan)
{
    return plan.stack_given ? plan.stack_source : fit_culprit(plan.ram_source, plan.ram_given);
}

std::string loader_area_advice(const ImagePlan &plan)
{
    if (plan.stack_given)
        return "; the stack top must leave room for them above the application";
    return "; give -stack, or a larger RAM" + (plan.ram_given
                                                   ? " than " + plan.ram_source + " describes"
                                                   : " with " + plan.ram_source);
}

bool check_loader_area_in_ram(const ImagePlan &plan, uint64_t low, Failure *failure)
{
    if (plan.ram.empty())
        return true;
    for (const MemRange &r : plan.ram) {
        if (r.holds(low, plan.stack_top))
            return true;
    }
    const bool stack_given = plan.stack_given;
    *failure = {loader_area_culprit(plan),
                "the boot loader's stack and data (" + range_text(low, plan.stack_top) +
                    ", below the stack top " + hex(plan.stack_top) + ") lie outside " +
                    ram_words(plan) +
                    (stack_given || plan.ram_given ? "" : "; give " + plan.ram_source),
                exit_usage};
    return false;
}

bool check_prom_fit(const ImagePlan &plan, uint64_t bytes, const std::string &what,
                    Failure *failure)
{
    const uint64_t end = uint64_t(plan.rstaddr) + bytes;
    if (end > (uint64_t(1) << 32) - 1) {
        *failure = {"-rstaddr",
                    what + " of " + std::to_string(bytes) + " bytes at " + hex(plan.rstaddr) +
                        " runs past the end of the 32-bit address space",
                    exit_usage};
        return false;
    }
    if (plan.prom_bytes == 0 || plan.rstaddr >= prom_area_end || end <= plan.prom_bytes)
        return true;
    const std::string advice = plan.prom_given ? "" : "; give -romsize for a larger PROM";
    if (plan.rstaddr >= plan.prom_bytes) {
        *failure = {"-rstaddr",
                    hex(plan.rstaddr) + " lies beyond the end of " + prom_words(plan) + " (" +
                        hex(uint32_t(plan.prom_bytes)) + ")" + advice,
                    exit_input};
        return false;
    }
    *failure = {fit_culprit(plan.prom_source, plan.prom_given),
                what + " (" + std::to_string(bytes) + " bytes from " + hex(plan.rstaddr) + " to " +
                    hex(uint32_t(end)) + ") does not fit " + prom_words(plan) + " (0x00000000 to " +
                    hex(uint32_t(plan.prom_bytes)) + ")" + advice,
                exit_input};
    return false;
}

bool uart_scaler(uint32_t freq_mhz, uint32_t baud, uint32_t *scaler)
{
    if (baud == 0)
        return false;
    const uint64_t clock = uint64_t(freq_mhz) * 1000000;
    const uint64_t divisor = uint64_t(baud) * 8;
    const uint64_t rounded = (clock + divisor / 2) / divisor;
    if (rounded < 1)
        return false;
    *scaler = uint32_t(rounded - 1);
    return true;
}

bool make_plan(const Options &options, const std::vector<std::string> &paths,
               const std::vector<ElfFile> &files, const Compressor &compress, ImagePlan *plan,
               Failure *failure)
{
    auto fail = [&](const std::string &culprit, const std::string &what, int code) {
        *failure = {culprit, what, code};
        return false;
    };
    if (files.empty())
        return fail("", "no input files (see --help)", exit_usage);

    *plan = ImagePlan();
    const char *target_option = nullptr;
    for (const auto &[option, choice] : target_choices) {
        if (!(options.*choice.chosen))
            continue;
        if (target_option)
            return fail(std::string("-") + option,
                        std::string("conflicts with -") + target_option + " (one target only)",
                        exit_usage);
        target_option = option;
        plan->target = choice.target;
    }
    const KilnFamily &family = *kiln_family(target_option ? target_option : "orva3");
    const char *target_name = family.name;
    const std::string target_culprit = std::string("-") + (target_option ? target_option : "orva3");
    if (options.maxcomp && options.nocomp)
        return fail("-maxcomp", "conflicts with -nocomp (sections are stored one way)", exit_usage);
    plan->max_compression = options.maxcomp;
    plan->v8_multiply = options.mv8;
    plan->rstaddr = options.rstaddr.value;
    if (plan->rstaddr & 0xfff)
        return fail("-rstaddr",
                    hex(plan->rstaddr) + " is not a multiple of 4096 (the trap table starts there)",
                    exit_usage);
    if (uint64_t(plan->rstaddr) + min_boot_code_bytes + boot_code_reserve > (uint64_t(1) << 32))
        return fail("-rstaddr",
                    hex(plan->rstaddr) + " leaves no room for the image below the end of the "
                                         "32-bit address space",
                    exit_usage);
    plan->entry = options.entry.given ? options.entry.value : files[0].entry;
    std::string entry_source = options.entry.given ? "-entry" : paths[0];
    plan->freq_mhz = options.freq.value;
    plan->baud = options.baud.value;
    if (!uart_scaler(plan->freq_mhz, plan->baud, &plan->uart_scaler))
        return fail("-baud",
                    std::to_string(plan->baud) + " cannot be reached with a " +
                        std::to_string(plan->freq_mhz) + " MHz clock",
                    exit_usage);
    plan->bmsg = !options.nomsg;
    plan->selfcheck = options.selfcheck.given;
    plan->selfcheck_continue = options.selfcheck.value == "continue";
    plan->init = !options.noinit;
    plan->caches = family.has(unit_caches) && !options.nocache;
    // Only ORVA3 systems describe themselves in plug-and-play records.
    plan->pnp = family.has(unit_plug_and_play) && !options.nopnp;
    plan->pnp_ioarea = options.pnp.value & 0xfff00000;
    plan->uart = options.uart.value;
    plan->gpt = options.gpt.value;
    plan->irqmp = options.irqmp.value;
    plan->memc = options.memc.value;
    if (plan->target == Target::orva2) {
        plan->uart = orva2_uart;
        plan->memc = orva2_memc;
    }
    if (plan->target == Target::erc32) {
        if (options.uart.given)
            plan->warnings.push_back("-uart: the ERC32 console is the MEC's UART A at " +
                                     hex(erc32_console) + "; -uart is not used");
        plan->uart = erc32_console;
    }
    plan->watchdog_armed = options.watchdog;
    if (!check_family_options(options, family, failure))
        return false;
    plan->bdinit = options.bdinit;
    plan->edac = options.edac;
    plan->float_unit = !options.msoft_float;

    if (!plan_orva3_devices(options, family, plan, failure))
        return false;

    const bool sram = !options.nosram;
    const uint32_t ram_kb = options.ramsize.value;
    const uint32_t sdram_mb = options.sdram.value;
    // Without SRAM and SDRAM, described DDR memory holds the stack.
    const bool ddr_ram = !sram && sdram_mb == 0 && (options.ddrram.given || options.ddrbanks.given);
    const uint64_t ddr_mb = uint64_t(options.ddrram.value) * options.ddrbanks.value;
    plan->ram_base = plan->target == Target::erc32 ? erc32_ram_base : ram_base;
    if (sram)
        plan->ram_bytes = ram_kb * 1024;
    else if (ddr_ram)
        plan->ram_bytes = uint32_t(std::min<uint64_t>(ddr_mb << 20, 0x40000000));
    else
        plan->ram_bytes = sdram_mb * 1024 * 1024;
    if (plan->target == Target::erc32 && plan->init && !plan_mec(options, ram_kb, plan, failure))
        return false;
    if (options.stack.given) {
        plan->stack_top = options.stack.value & ~7u;
        plan->stack_source = "-stack";
        plan->stack_given = true;
    } else if (plan->ram_bytes == 0) {
        return fail(sram ? "-ramsize" : "-nosram",
                    "no RAM to put the stack in; give the RAM size or -stack", exit_usage);
    } else {
        plan->stack_top = plan->ram_base + plan->ram_bytes;
        plan->stack_source = sram ? "-ramsize" : ddr_ram ? "-ddrram" : "-sdram";
    }

    if (!plan_processors(options, family, plan, failure))
        return false;
    if (!options.entry.given && options.mpentry.given)
        entry_source = "-mpentry";
    plan_ram(options, sram, ram_kb, sdram_mb, ddr_ram, ddr_mb, plan);
    plan_prom(options, plan);

    // The ORVA memory controller's words; the MEC has fields of its own.
    std::string culprit;
    std::string what;
    if (plan->target != Target::erc32 && !memory_words(options, plan->memcfg, &culprit, &what))
        return fail(culprit, what, exit_usage);
    plan->romws = options.romws.value;
    plan->romwidth = options.romwidth.value;
    plan->ramrws = options.ramrws.given ? options.ramrws.value : options.ramws.value;
    plan->ramwws = options.ramwws.given ? options.ramwws.value : options.ramws.value;
    plan->ramwidth = options.ramwidth.value;
    for (const std::string &path : paths)
        plan->inputs.push_back({path, ""});
    if (!plan_erc32_reset_decode(options, plan, failure))
        return false;
    // The PROM the image is checked against, which its descriptor records;
    // an image without one is never silent about it.
    const bool prom_checked = plan->prom_bytes != 0 && plan->rstaddr < prom_area_end;
    plan->prom_capacity = prom_checked ? uint32_t(plan->prom_bytes) : 0;
    if (!prom_checked)
        plan->warnings.push_back(
            "no PROM-size check: " +
            (plan->rstaddr >= prom_area_end
                 ? "-rstaddr " + hex(plan->rstaddr) + " lies beyond the PROM area"
             : options.romsize.given
                 ? std::string("-romsize 0 says the PROM's size is not known")
                 : std::string("no PROM size is known for ") + target_name +
                       (plan->init ? "" : " with -noinit") + "; give -romsize"));
    // The loader's frame and stack room at least; its data come on top.
    constexpr uint64_t loader_room = loader_first_frame + KILN_LOADER_STACK_ROOM;
    if (!check_loader_area_in_ram(
            *plan, plan->stack_top > loader_room ? plan->stack_top - loader_room : 0, failure))
        return false;

    // Sections in address order: a plain copy rounds up to whole words,
    // and its zero padding then lands in zero-fill or below a later section.
    std::vector<Placed> placed;
    for (size_t f = 0; f < files.size(); ++f) {
        for (const ElfSegment &s : files[f].segments)
            placed.push_back({&s, f});
    }
    std::stable_sort(placed.begin(), placed.end(), [](const Placed &a, const Placed &b) {
        return a.segment->paddr < b.segment->paddr;
    });
    for (size_t i = 1; i < placed.size(); ++i) {
        const ElfSegment &a = *placed[i - 1].segment;
        const ElfSegment &b = *placed[i].segment;
        if (uint64_t(a.paddr) + a.memsz > b.paddr)
            return fail(paths[placed[i].file],
                        "segment at " + hex(b.paddr) + " overlaps the segment at " + hex(a.paddr) +
                            " of " + paths[placed[i - 1].file],
                        exit_input);
    }

    // Everything that can be checked is checked before any compression.
    const bool compressed = !options.nocomp;
    const bool rom_resident = options.ecos;
    bool entry_found = false;
    uint64_t prom_bytes_known = min_boot_code_bytes;
    std::vector<MemRange> loaded;
    for (const Placed &p : placed) {
        const ElfSegment &s = *p.segment;
        const uint64_t end = uint64_t(s.paddr) + s.memsz;
        const std::string where = paths[p.file] + ": segment " + range_text(s.paddr, end);
        if (plan->entry >= s.paddr && plan->entry < uint64_t(s.paddr) + s.bytes.size())
            entry_found = true;
        // Below RAM lies PROM, which the loader cannot write.
        if (uint64_t(s.paddr) < plan->ram_base) {
            if (!rom_resident)
                return fail(paths[p.file],
                            "segment at " + hex(s.paddr) + " lies in PROM (below " +
                                hex(plan->ram_base) +
                                "); give -ecos to keep a ROM resident application there",
                            exit_input);
            if (end > plan->ram_base || s.bytes.size() < s.memsz)
                return fail(paths[p.file],
                            "segment at " + hex(s.paddr) +
                                " stays in PROM but reaches into RAM or has bytes to clear",
                            exit_input);
            if (plan->prom_bytes && end > plan->prom_bytes)
                return fail(fit_culprit(plan->prom_source, plan->prom_given),
                            where + " stays in PROM but " + prom_words(*plan) + " ends at " +
                                hex(uint32_t(std::min<uint64_t>(plan->prom_bytes, 0xffffffff))),
                            exit_input);
            continue;
        }
        if (!plan->ram.empty()) {
            bool inside = false;
            bool starts_inside = false;
            for (const MemRange &r : plan->ram) {
                inside = inside || r.holds(s.paddr, end);
                starts_inside = starts_inside || r.holds(s.paddr, uint64_t(s.paddr) + 1);
            }
            if (!inside)
                return fail(starts_inside   ? fit_culprit(plan->ram_source, plan->ram_given)
                            : target_option ? target_culprit
                                            : "",
                            where + " lies outside " + ram_words(*plan), exit_input);
        }
        loaded.push_back(
            {s.paddr,
             std::max<uint64_t>(end, uint64_t(s.paddr) + ((s.bytes.size() + 3) & ~size_t(3)))});
        if (!compressed)
            prom_bytes_known += (s.bytes.size() + 3) & ~size_t(3);
    }
    const bool has_contents = std::any_of(
        placed.begin(), placed.end(), [](const Placed &p) { return !p.segment->bytes.empty(); });
    if (!has_contents)
        return fail(paths[0], "no segment with contents to load", exit_input);
    if (!entry_found)
        return fail(entry_source,
                    "entry point " + hex(plan->entry) +
                        " lies outside the contents of every loaded segment" +
                        (rom_resident ? " (in RAM or PROM)" : "") +
                        (options.entry.given ? "" : "; give -entry"),
                    exit_input);
    if (plan->entry & 3)
        return fail(entry_source, "entry point " + hex(plan->entry) + " is not word-aligned",
                    exit_input);
    // The loader's data take at least the range decoder's state (-maxcomp);
    // its frame and stack room always lie below them.
    const uint32_t loader_area = loader_first_frame + KILN_LOADER_STACK_ROOM +
                                 (plan->max_compression ? KILN_LZ_STATE_BYTES : 0);
    if (plan->stack_top >= loader_area &&
        !check_loader_area_clear(*plan, loaded, uint64_t(plan->stack_top) - loader_area, failure))
        return false;
    for (const Placed &p : placed) {
        const ElfSegment &s = *p.segment;
        if (uint64_t(s.paddr) < plan->ram_base) {
            if (s.bytes.empty())
                continue;
            RomSegment rom;
            rom.addr = s.paddr;
            rom.name = s.name;
            rom.bytes = s.bytes;
            plan->rom_segments.push_back(std::move(rom));
            continue;
        }
        if (!compressed && (s.paddr & 3) && !s.bytes.empty())
            return fail(paths[p.file],
                        "segment at " + hex(s.paddr) +
                            " is not word-aligned and can only be stored compressed",
                        exit_input);
    }
    if (!check_prom_fit(*plan, prom_bytes_known,
                        compressed ? "the image" : "the image with its sections stored plain",
                        failure))
        return false;

    uint64_t stored_bytes = 0;
    for (const Placed &p : placed) {
        const ElfSegment &s = *p.segment;
        if (uint64_t(s.paddr) < plan->ram_base)
            continue;
        if (s.bytes.size() < s.memsz)
            plan->zero_fills.push_back({uint32_t(s.paddr + s.bytes.size()), s.paddr + s.memsz});
        if (s.bytes.empty())
            continue;
        StoredSection out;
        out.paddr = s.paddr;
        out.size = uint32_t(s.bytes.size());
        out.len = out.size - 1;
        out.name = section_name(s.name, plan->sections.size());
        out.compressed = compressed;
        if (compressed) {
            std::string error;
            if (!compress(s, &out.stored, &error))
                return fail(paths[p.file], "segment at " + hex(s.paddr) + ": " + error, exit_input);
            // No stream: Decode would not pay on so small a segment, which
            // is stored as it is (the loader copies whole words).
            if (out.stored.empty() && (s.paddr & 3))
                return fail(paths[p.file],
                            "segment at " + hex(s.paddr) +
                                ": internal error: no stream for a segment that is not "
                                "word-aligned",
                            exit_input);
            out.compressed = !out.stored.empty();
        }
        if (!out.compressed) {
            out.stored = s.bytes;
            out.stored.resize((s.bytes.size() + 3) & ~size_t(3), 0);
        }
        stored_bytes += out.stored.size();
        plan->sections.push_back(std::move(out));
    }
    if (compressed &&
        !check_prom_fit(*plan, min_boot_code_bytes + stored_bytes, "the image", failure))
        return false;
    if (uint64_t(plan->rstaddr) + min_boot_code_bytes + stored_bytes + boot_code_reserve >
        (uint64_t(1) << 32))
        return fail("-rstaddr",
                    "the image of at least " + std::to_string(min_boot_code_bytes + stored_bytes) +
                        " bytes at " + hex(plan->rstaddr) +
                        " runs past the end of the 32-bit address space",
                    exit_usage);
    if (rom_resident && plan->rom_segments.empty())
        return fail("-ecos",
                    "no segment of the application lies in PROM (below " + hex(plan->ram_base) +
                        ")",
                    exit_input);
    if (plan->sections.empty() && plan->target == Target::erc32 && rom_resident)
        return fail("-ecos",
                    "on ERC32 the loader keeps the clock word in the first RAM segment, and the "
                    "application has none",
                    exit_input);
    if (plan->sections.empty() && plan->rom_segments.empty())
        return fail(paths[0], "no segment with contents to load", exit_input);

    plan->filename = base_name(paths[0]).substr(0, 63);
    plan->configmsg = std::string("  ") + target_name + " " + std::to_string(plan->freq_mhz) +
                      " MHz, console " + std::to_string(plan->baud) + " baud";
    if (!plan->pnp)
        plan->configmsg += " at " + hex(plan->uart);
    plan->configmsg += sram      ? ", SRAM " + std::to_string(ram_kb) + " kB"
                       : ddr_ram ? ", DDR " + std::to_string(ddr_mb) + " MB"
                                 : ", SDRAM " + std::to_string(sdram_mb) + " MB";
    if (sram && sdram_mb != 0)
        plan->configmsg += ", SDRAM " + std::to_string(sdram_mb) + " MB";
    plan->configmsg += ", stack " + hex(plan->stack_top);
    if (plan->mp)
        plan->configmsg += plan->mp_count ? ", " + std::to_string(plan->mp_count) + " processors"
                                          : ", all processors";
    return true;
}
