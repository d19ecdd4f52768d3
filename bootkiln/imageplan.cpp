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

// Characters of a section name the section table holds (its NUL aside).
constexpr size_t max_section_name = KILN_SECTION_NAME_SIZE - 1;

constexpr uint32_t dsu_default_control = 0xcf;
constexpr uint32_t dsu_break_on_error_trap = 0x20; // the BZ bit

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
// The PROM area of the ORVA memory controller and of the ERC32 MEC: an
// image placed beyond it (in RAM, for a debug load) has no PROM to fit.
constexpr uint64_t prom_area_end = 0x20000000;
// Below the loader's data lie its first frame and the room for its stack.
constexpr uint32_t loader_first_frame = 96;
// Beyond the stored sections the start-up code and loader take some
// kilobytes; an image must leave at least this much before 4 GiB.
constexpr uint64_t boot_code_reserve = 0x10000;
// Further processors without -mpstack: 64 KiB of stack each, below the
// boot processor's.
constexpr uint32_t mp_stack_spacing = 0x10000;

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
        if (u.refused_elsewhere && u.units != unit_multiprocessor && !(family.units() & u.units) &&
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
    // The MEC decodes SRAM only.
    if (plan->family->memory_controller == KilnMemoryController::mec) {
        add(plan->ram_base, sram_bytes);
        plan->ram_source = "-ramsize";
        plan->ram_given = options.ramsize.given;
        return;
    }
    if (sram) {
        add(plan->ram_base, sram_bytes);
        if (plan->family->sdram_with_sram_base)
            add(plan->family->sdram_with_sram_base, sdram_bytes);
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

// The PROM's size: -romsize when given; where bootkiln sets up a memory
// controller (the ORVA one or the ERC32 MEC), the size it writes there
// (512 kB by default). 0 stands for no known size.
void plan_prom(const Options &options, ImagePlan *plan)
{
    const bool controller_set =
        plan->init && plan->family->memory_controller != KilnMemoryController::none;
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
    if (plan->family->memory_controller != KilnMemoryController::mec || plan->init)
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
    return std::string("the ") + plan.family->name + " RAM (" + ranges +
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

namespace
{

// What the steps of make_plan share besides the plan: the inputs, and what
// one step learns that a later one checks or reports.
struct Planning {
    Planning(const Options &o, const std::vector<std::string> &p, const std::vector<ElfFile> &f,
             ImagePlan *out, Failure *why)
        : options(o), paths(p), files(f), plan(out), failure(why)
    {
    }

    const Options &options;
    const std::vector<std::string> &paths;
    const std::vector<ElfFile> &files;
    ImagePlan *plan;
    Failure *failure;
    // The family option given, empty for the default family.
    std::string family_option;
    // What sets the entry point: -entry, -mpentry or the first file.
    std::string entry_source;
    // The RAM the memory options describe: SRAM, or else SDRAM or DDR.
    bool sram = true;
    uint32_t ram_kb = 0;
    uint32_t sdram_mb = 0;
    bool ddr_ram = false;
    uint64_t ddr_mb = 0;
    // The segments in address order, the RAM they take and the PROM bytes
    // known before compression.
    std::vector<Placed> placed;
    std::vector<MemRange> loaded;
    uint64_t prom_bytes_known = min_boot_code_bytes;

    bool fail(const std::string &culprit, const std::string &what, int code) const
    {
        *failure = {culprit, what, code};
        return false;
    }
    const KilnFamily &family() const { return *plan->family; }
};

// One family option at the most; the first in the family table that was
// given is the one kept, a later one the one refused.
bool choose_family(Planning &p)
{
    for (const KilnFamily &family : kiln_families()) {
        if (!option_given(p.options, family.option))
            continue;
        if (!p.family_option.empty())
            return p.fail(std::string("-") + family.option,
                          "conflicts with -" + p.family_option + " (one target only)", exit_usage);
        p.family_option = family.option;
        p.plan->family = &family;
    }
    return true;
}

// Compression, the reset address, the entry point, the console's rate and
// the switches of the boot code.
bool plan_boot(Planning &p)
{
    const Options &options = p.options;
    ImagePlan *plan = p.plan;
    if (options.maxcomp && options.nocomp)
        return p.fail("-maxcomp", "conflicts with -nocomp (sections are stored one way)",
                      exit_usage);
    plan->max_compression = options.maxcomp;
    // An ERC32 would trap on the V8 decompressor's first multiply: there
    // -mv8 still goes to the compiler, but the image links multiply steps.
    plan->v8_multiply = options.mv8 && plan->family->has(unit_multiply);
    if (options.mv8 && options.maxcomp && !plan->v8_multiply)
        plan->warnings.push_back(std::string("-mv8: the ") + plan->family->name +
                                 " has no multiply instruction; the decompressor uses multiply "
                                 "steps");
    plan->rstaddr = options.rstaddr.value;
    if (plan->rstaddr & 0xfff)
        return p.fail("-rstaddr",
                      hex(plan->rstaddr) +
                          " is not a multiple of 4096 (the trap table starts there)",
                      exit_usage);
    if (uint64_t(plan->rstaddr) + min_boot_code_bytes + boot_code_reserve > (uint64_t(1) << 32))
        return p.fail("-rstaddr",
                      hex(plan->rstaddr) + " leaves no room for the image below the end of the "
                                           "32-bit address space",
                      exit_usage);
    plan->entry = options.entry.given ? options.entry.value : p.files[0].entry;
    p.entry_source = options.entry.given ? "-entry" : p.paths[0];
    plan->freq_mhz = options.freq.value;
    plan->baud = options.baud.value;
    if (!uart_scaler(plan->freq_mhz, plan->baud, &plan->uart_scaler))
        return p.fail("-baud",
                      std::to_string(plan->baud) + " cannot be reached with a " +
                          std::to_string(plan->freq_mhz) + " MHz clock",
                      exit_usage);
    plan->bmsg = !options.nomsg;
    plan->selfcheck = options.selfcheck.given;
    plan->selfcheck_continue = options.selfcheck.value == "continue";
    plan->init = !options.noinit;
    plan->bdinit = options.bdinit;
    plan->edac = options.edac;
    plan->float_unit = !options.msoft_float;
    return true;
}

// The devices' addresses, from the options unless the family fixes them,
// and what the family has of caches, plug and play and a watchdog.
bool plan_devices(Planning &p)
{
    const Options &options = p.options;
    const KilnFamily &family = p.family();
    ImagePlan *plan = p.plan;
    plan->caches = family.has(unit_caches) && !options.nocache;
    // Only ORVA3 systems describe themselves in plug-and-play records.
    plan->pnp = family.has(unit_plug_and_play) && !options.nopnp;
    plan->pnp_ioarea = options.pnp.value & 0xfff00000;
    plan->uart = options.uart.value;
    plan->gpt = options.gpt.value;
    plan->irqmp = options.irqmp.value;
    plan->memc = options.memc.value;
    if (family.memory_controller_address)
        plan->memc = family.memory_controller_address;
    if (family.console_address) {
        if (family.mec_console() && options.uart.given)
            plan->warnings.push_back(std::string("-uart: the ") + family.name +
                                     " console is the MEC's UART A at " +
                                     hex(family.console_address) + "; -uart is not used");
        plan->uart = family.console_address;
    }
    plan->watchdog_armed = options.watchdog;
    return check_family_options(options, family, p.failure) &&
           plan_orva3_devices(options, family, plan, p.failure);
}

// The RAM the memory options describe, the MEC's words, and the stack top:
// -stack, or else the top of that RAM.
bool plan_stack(Planning &p)
{
    const Options &options = p.options;
    ImagePlan *plan = p.plan;
    p.sram = !options.nosram;
    p.ram_kb = options.ramsize.value;
    p.sdram_mb = options.sdram.value;
    // Without SRAM and SDRAM, described DDR memory holds the stack.
    p.ddr_ram = !p.sram && p.sdram_mb == 0 && (options.ddrram.given || options.ddrbanks.given);
    p.ddr_mb = uint64_t(options.ddrram.value) * options.ddrbanks.value;
    plan->ram_base = p.family().ram_base;
    if (p.sram)
        plan->ram_bytes = p.ram_kb * 1024;
    else if (p.ddr_ram)
        plan->ram_bytes = uint32_t(std::min<uint64_t>(p.ddr_mb << 20, 0x40000000));
    else
        plan->ram_bytes = p.sdram_mb * 1024 * 1024;
    if (p.family().memory_controller == KilnMemoryController::mec && plan->init &&
        !plan_mec(options, p.ram_kb, plan, p.failure))
        return false;
    if (options.stack.given) {
        plan->stack_top = options.stack.value & ~7u;
        plan->stack_source = "-stack";
        plan->stack_given = true;
    } else if (plan->ram_bytes == 0) {
        return p.fail(p.sram ? "-ramsize" : "-nosram",
                      "no RAM to put the stack in; give the RAM size or -stack", exit_usage);
    } else {
        plan->stack_top = plan->ram_base + plan->ram_bytes;
        plan->stack_source = p.sram ? "-ramsize" : p.ddr_ram ? "-ddrram" : "-sdram";
    }
    return true;
}

// The memories the image is checked against, the memory controller's
// words and the timing the image records; the loader's own area must lie
// in that RAM already.
bool plan_memories(Planning &p)
{
    const Options &options = p.options;
    ImagePlan *plan = p.plan;
    plan_ram(options, p.sram, p.ram_kb, p.sdram_mb, p.ddr_ram, p.ddr_mb, plan);
    plan_prom(options, plan);
    // The ORVA memory controller's words; the MEC has fields of its own.
    std::string culprit;
    std::string what;
    if (p.family().memory_controller != KilnMemoryController::mec &&
        !memory_words(options, plan->memcfg, &culprit, &what))
        return p.fail(culprit, what, exit_usage);
    plan->romws = options.romws.value;
    plan->romwidth = options.romwidth.value;
    plan->ramrws = options.ramrws.given ? options.ramrws.value : options.ramws.value;
    plan->ramwws = options.ramwws.given ? options.ramwws.value : options.ramws.value;
    plan->ramwidth = options.ramwidth.value;
    for (const std::string &path : p.paths)
        plan->inputs.push_back({path, ""});
    if (!plan_erc32_reset_decode(options, plan, p.failure))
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
                 : std::string("no PROM size is known for ") + p.family().name +
                       (plan->init ? "" : " with -noinit") + "; give -romsize"));
    // The loader's frame and stack room at least; its data come on top.
    constexpr uint64_t loader_room = loader_first_frame + KILN_LOADER_STACK_ROOM;
    return check_loader_area_in_ram(
        *plan, plan->stack_top > loader_room ? plan->stack_top - loader_room : 0, p.failure);
}

// Sections in address order: a plain copy rounds up to whole words, and
// its zero padding then lands in zero-fill or below a later section.
bool place_segments(Planning &p)
{
    for (size_t f = 0; f < p.files.size(); ++f) {
        for (const ElfSegment &s : p.files[f].segments)
            p.placed.push_back({&s, f});
    }
    std::stable_sort(p.placed.begin(), p.placed.end(), [](const Placed &a, const Placed &b) {
        return a.segment->paddr < b.segment->paddr;
    });
    for (size_t i = 1; i < p.placed.size(); ++i) {
        const ElfSegment &a = *p.placed[i - 1].segment;
        const ElfSegment &b = *p.placed[i].segment;
        if (uint64_t(a.paddr) + a.memsz > b.paddr)
            return p.fail(p.paths[p.placed[i].file],
                          "segment at " + hex(b.paddr) + " overlaps the segment at " +
                              hex(a.paddr) + " of " + p.paths[p.placed[i - 1].file],
                          exit_input);
    }
    return true;
}

// A segment below RAM stays in PROM (-ecos), whole, with no bytes to clear
// and inside the PROM.
bool check_prom_segment(const Planning &p, const Placed &placed, const std::string &where)
{
    const ElfSegment &s = *placed.segment;
    const ImagePlan &plan = *p.plan;
    const uint64_t end = uint64_t(s.paddr) + s.memsz;
    const std::string &path = p.paths[placed.file];
    if (!p.options.ecos)
        return p.fail(path,
                      "segment at " + hex(s.paddr) + " lies in PROM (below " +
                          hex(plan.ram_base) +
                          "); give -ecos to keep a ROM resident application there",
                      exit_input);
    if (end > plan.ram_base || s.bytes.size() < s.memsz)
        return p.fail(path,
                      "segment at " + hex(s.paddr) +
                          " stays in PROM but reaches into RAM or has bytes to clear",
                      exit_input);
    if (plan.prom_bytes && end > plan.prom_bytes)
        return p.fail(fit_culprit(plan.prom_source, plan.prom_given),
                      where + " stays in PROM but " + prom_words(plan) + " ends at " +
                          hex(uint32_t(std::min<uint64_t>(plan.prom_bytes, 0xffffffff))),
                      exit_input);
    return true;
}

// A segment to load must lie in the RAM described. The culprit is the RAM
// option when the segment starts inside that RAM, else the family option
// given.
bool check_ram_segment(const Planning &p, const ElfSegment &s, const std::string &where)
{
    const ImagePlan &plan = *p.plan;
    if (plan.ram.empty())
        return true;
    const uint64_t end = uint64_t(s.paddr) + s.memsz;
    bool inside = false;
    bool starts_inside = false;
    for (const MemRange &r : plan.ram) {
        inside = inside || r.holds(s.paddr, end);
        starts_inside = starts_inside || r.holds(s.paddr, uint64_t(s.paddr) + 1);
    }
    if (inside)
        return true;
    return p.fail(starts_inside              ? fit_culprit(plan.ram_source, plan.ram_given)
                  : !p.family_option.empty() ? "-" + p.family_option
                                             : "",
                  where + " lies outside " + ram_words(plan), exit_input);
}

// Everything about the segments that can be checked before compression:
// where each lies, that there is something to load and that the entry
// point lies in it, and that the loader's area stays clear of them.
bool check_segments(Planning &p)
{
    ImagePlan *plan = p.plan;
    bool entry_found = false;
    for (const Placed &placed : p.placed) {
        const ElfSegment &s = *placed.segment;
        const uint64_t end = uint64_t(s.paddr) + s.memsz;
        const std::string where = p.paths[placed.file] + ": segment " + range_text(s.paddr, end);
        if (plan->entry >= s.paddr && plan->entry < uint64_t(s.paddr) + s.bytes.size())
            entry_found = true;
        // Below RAM lies PROM, which the loader cannot write.
        if (uint64_t(s.paddr) < plan->ram_base) {
            if (!check_prom_segment(p, placed, where))
                return false;
            continue;
        }
        if (!check_ram_segment(p, s, where))
            return false;
        p.loaded.push_back(
            {s.paddr,
             std::max<uint64_t>(end, uint64_t(s.paddr) + ((s.bytes.size() + 3) & ~size_t(3)))});
        if (p.options.nocomp)
            p.prom_bytes_known += (s.bytes.size() + 3) & ~size_t(3);
    }
    const bool has_contents = std::any_of(p.placed.begin(), p.placed.end(), [](const Placed &x) {
        return !x.segment->bytes.empty();
    });
    if (!has_contents)
        return p.fail(p.paths[0], "no segment with contents to load", exit_input);
    if (!entry_found)
        return p.fail(p.entry_source,
                      "entry point " + hex(plan->entry) +
                          " lies outside the contents of every loaded segment" +
                          (p.options.ecos ? " (in RAM or PROM)" : "") +
                          (p.options.entry.given ? "" : "; give -entry"),
                      exit_input);
    if (plan->entry & 3)
        return p.fail(p.entry_source, "entry point " + hex(plan->entry) + " is not word-aligned",
                      exit_input);
    // The loader's data take at least the range decoder's state (-maxcomp);
    // its frame and stack room always lie below them.
    const uint32_t loader_area = loader_first_frame + KILN_LOADER_STACK_ROOM +
                                 (plan->max_compression ? KILN_LZ_STATE_BYTES : 0);
    return plan->stack_top < loader_area ||
           check_loader_area_clear(*plan, p.loaded, uint64_t(plan->stack_top) - loader_area,
                                   p.failure);
}

// The segments that stay in PROM go into the image as they are; a plain
// copy of the others needs them word-aligned. Then the image must fit the
// PROM with what is known of it.
bool keep_prom_segments(Planning &p)
{
    ImagePlan *plan = p.plan;
    for (const Placed &placed : p.placed) {
        const ElfSegment &s = *placed.segment;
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
        if (p.options.nocomp && (s.paddr & 3) && !s.bytes.empty())
            return p.fail(p.paths[placed.file],
                          "segment at " + hex(s.paddr) +
                              " is not word-aligned and can only be stored compressed",
                          exit_input);
    }
    return check_prom_fit(*plan, p.prom_bytes_known,
                          p.options.nocomp ? "the image with its sections stored plain"
                                           : "the image",
                          p.failure);
}

// One loaded segment as the section table stores it: compressed when it
// pays, otherwise plain, padded to whole words.
bool store_section(Planning &p, const Placed &placed, const Compressor &compress,
                   StoredSection *out)
{
    const ElfSegment &s = *placed.segment;
    out->paddr = s.paddr;
    out->size = uint32_t(s.bytes.size());
    out->len = out->size - 1;
    out->name = section_name(s.name, p.plan->sections.size());
    out->compressed = !p.options.nocomp;
    if (out->compressed) {
        std::string error;
        if (!compress(s, &out->stored, &error))
            return p.fail(p.paths[placed.file], "segment at " + hex(s.paddr) + ": " + error,
                          exit_input);
        // No stream: Decode would not pay on so small a segment, which is
        // stored as it is (the loader copies whole words).
        if (out->stored.empty() && (s.paddr & 3))
            return p.fail(p.paths[placed.file],
                          "segment at " + hex(s.paddr) +
                              ": internal error: no stream for a segment that is not "
                              "word-aligned",
                          exit_input);
        out->compressed = !out->stored.empty();
    }
    if (!out->compressed) {
        out->stored = s.bytes;
        out->stored.resize((s.bytes.size() + 3) & ~size_t(3), 0);
    }
    return true;
}

// The section table and the zero-fill ranges, then the image's size with
// its stored sections.
bool store_sections(Planning &p, const Compressor &compress)
{
    ImagePlan *plan = p.plan;
    uint64_t stored_bytes = 0;
    for (const Placed &placed : p.placed) {
        const ElfSegment &s = *placed.segment;
        if (uint64_t(s.paddr) < plan->ram_base)
            continue;
        if (s.bytes.size() < s.memsz)
            plan->zero_fills.push_back({uint32_t(s.paddr + s.bytes.size()), s.paddr + s.memsz});
        if (s.bytes.empty())
            continue;
        StoredSection out;
        if (!store_section(p, placed, compress, &out))
            return false;
        stored_bytes += out.stored.size();
        plan->sections.push_back(std::move(out));
    }
    if (!p.options.nocomp &&
        !check_prom_fit(*plan, min_boot_code_bytes + stored_bytes, "the image", p.failure))
        return false;
    if (uint64_t(plan->rstaddr) + min_boot_code_bytes + stored_bytes + boot_code_reserve >
        (uint64_t(1) << 32))
        return p.fail("-rstaddr",
                      "the image of at least " +
                          std::to_string(min_boot_code_bytes + stored_bytes) + " bytes at " +
                          hex(plan->rstaddr) + " runs past the end of the 32-bit address space",
                      exit_usage);
    return true;
}

// Something must be loaded or kept in PROM; a ROM resident application
// needs a PROM segment, and on a family whose loader writes the clock word
// into the first section, a section.
bool check_contents(const Planning &p)
{
    const ImagePlan &plan = *p.plan;
    if (p.options.ecos && plan.rom_segments.empty())
        return p.fail("-ecos",
                      "no segment of the application lies in PROM (below " +
                          hex(plan.ram_base) + ")",
                      exit_input);
    if (plan.sections.empty() && p.family().mec_console() && p.options.ecos)
        return p.fail("-ecos",
                      std::string("on ") + p.family().name +
                          " the loader keeps the clock word in the first RAM segment, and the "
                          "application has none",
                      exit_input);
    if (plan.sections.empty() && plan.rom_segments.empty())
        return p.fail(p.paths[0], "no segment with contents to load", exit_input);
    return true;
}

// The application's name and the configuration line the loader prints.
void describe(const Planning &p)
{
    ImagePlan *plan = p.plan;
    plan->filename = base_name(p.paths[0]).substr(0, 63);
    plan->configmsg = std::string("  ") + p.family().name + " " +
                      std::to_string(plan->freq_mhz) + " MHz, console " +
                      std::to_string(plan->baud) + " baud";
    if (!plan->pnp)
        plan->configmsg += " at " + hex(plan->uart);
    plan->configmsg += p.sram      ? ", SRAM " + std::to_string(p.ram_kb) + " kB"
                       : p.ddr_ram ? ", DDR " + std::to_string(p.ddr_mb) + " MB"
                                   : ", SDRAM " + std::to_string(p.sdram_mb) + " MB";
    if (p.sram && p.sdram_mb != 0)
        plan->configmsg += ", SDRAM " + std::to_string(p.sdram_mb) + " MB";
    plan->configmsg += ", stack " + hex(plan->stack_top);
    if (plan->mp)
        plan->configmsg += plan->mp_count ? ", " + std::to_string(plan->mp_count) + " processors"
                                          : ", all processors";
}

} // namespace

bool make_plan(const Options &options, const std::vector<std::string> &paths,
               const std::vector<ElfFile> &files, const Compressor &compress, ImagePlan *plan,
               Failure *failure)
{
    if (files.empty()) {
        *failure = {"", "no input files (see --help)", exit_usage};
        return false;
    }
    *plan = ImagePlan();
    Planning p{options, paths, files, plan, failure};
    if (!choose_family(p) || !plan_boot(p) || !plan_devices(p) || !plan_stack(p) ||
        !plan_processors(options, p.family(), plan, failure))
        return false;
    if (!options.entry.given && options.mpentry.given)
        p.entry_source = "-mpentry";
    // Everything that can be checked is checked before any compression.
    if (!plan_memories(p) || !place_segments(p) || !check_segments(p) || !keep_prom_segments(p) ||
        !store_sections(p, compress) || !check_contents(p))
        return false;
    describe(p);
    return true;
}
