// SPDX-License-Identifier: Apache-2.0 WITH LLVM-exception
#include "bootestimate.h"

#include "compress.h"
#include "imageplan.h"
#include "lzdecode.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace
{

// Instruction counts of the boot code's paths, fitted to counts from reset
// to the entry on the board simulator (bootkiln/tests/info_test.cpp checks
// the fit on small and large, compressed and plain images, and
// tools/bootsim/tests/family_boot_test.cpp on every family's board).
constexpr double reset_work = 3100;            // processor set-up, boot data, stack
constexpr double pnp_scan_work = 1205;         // the scan and the device look-ups
constexpr double find_device_work = 150;       // each further look-up
constexpr double edac_work_per_byte = 5.0 / 8; // the RAM clear, 8 bytes a turn
constexpr double loader_work = 20;             // the loader's start and hand-over
constexpr double section_work = 20;            // each table entry
constexpr double text_work = 15;               // a putsx call
constexpr double text_work_per_byte = 14.3;    // and each character it sends
constexpr double hex_work = 80;                // puthex's digits
constexpr double copy_work = 49;               // an mmov call
constexpr double copy_work_per_word = 2.625;   // eight words in 21 instructions
constexpr double fill_work = 50;               // a memset call
constexpr double fill_work_per_word = 1.375;   // eight words in 11 instructions
constexpr double fill_work_per_word_left = 4;  // up to seven words after them
constexpr double fill_work_per_byte = 6;       // unaligned head and tail

// A character of the loader's texts on the consoles other than ORVA's.
constexpr double text_work_per_byte_agga4 = 12.6; // the fetching UART
constexpr double text_work_per_byte_erc32 = 11.4; // the MEC's UART A

// PROM accesses at the reset timing of the ORVA memory controller (its most
// wait states) before the start-up code sets it, first thing: 15
// instructions and the plan's words they read.
constexpr double reset_accesses = 18;
constexpr uint32_t reset_romws = 30;
// The same on ERC32 before the start-up code writes the MEC's wait states,
// after turning the watchdog off: the MEC's reset timing is 15 wait states
// on a PROM 8 bits wide.
constexpr double erc32_reset_accesses = 28;
constexpr uint32_t erc32_reset_romws = 15;
constexpr double erc32_reset_prom_accesses = 4; // per word

// With the caches on, the instruction words the boot code fetches after
// that, each once (the caches keep the loader and Decode whole): fitted
// like the counts above, from the simulator's first-touch caches.
constexpr double cached_words = 345;             // start-up code, loader, copies
constexpr double cached_words_pnp_scan = 286;    // the plug-and-play scan
constexpr double cached_words_decode = 284;      // Decode
constexpr double cached_words_texts = 85;        // putsx and the loader's texts
constexpr double cached_words_decode_texts = 29; // puthex, for "decompressing"

// Decode's work from the stream's layout alone, fitted the same way on
// code, data tables, text, zeros and random bytes from 256 bytes to 1 MB
// (within 8 per cent on each): every output byte is copied, the byte part
// read, each byte of control bits stands for one or two tokens with their
// codes, and a code section gets the CALL pass.
constexpr double decode_work = 265;
constexpr double decode_work_per_output_byte = 3.93;
constexpr double decode_work_per_byte_part_byte = 2.58;
constexpr double decode_work_per_control_byte = 75.8;
constexpr double decode_work_per_code_byte = 1.92;

// The self-check's set-up: making its CRC table and reading the descriptor.
constexpr double selfcheck_work = 15411;
// reset.S's test whether to call it, on every boot: its instructions, each
// in a word of its own.
constexpr double selfcheck_test = 7;
// The range decoder's work (-maxcomp) from what the host's decoder counts
// on the stream, fitted the same way on the benchmark corpus's code and
// data sections, text, random bytes and zeros, from 1 KB to 1.6 MB (within
// 5 per cent on each, V7 and V8): a fixed part (the header, the
// probabilities set to one half, the CRC tables), each bit decoded with the
// multiply in line and each with the shared multiply routine (the match
// length's two choices and the distance's low bits), each output byte
// (copies, the CRC) and the CALL pass. With V7 multiply steps, and with the
// V8 multiply.
struct RangeWork {
    double fixed, per_bit, per_shared_bit, per_output_byte, per_code_byte;
};
constexpr RangeWork range_work_v7 = {33939, 32.99, 65.18, 8.71, 3.20};
constexpr RangeWork range_work_v8 = {33307, 20.93, 41.24, 8.74, 3.13};
// The range decoder's state is the boot code's zero-initialised data, which
// reset.S clears a word per six instructions.
constexpr double range_state_clear_work_per_byte = 6.0 / 4;
constexpr double cached_words_range_decode = 850; // the range decoder, nearly all of it

// Bits on the line per console character: start, 8 data, stop.
constexpr double bits_per_character = 10;

double text_work_per_character(KilnConsole console)
{
    switch (console) {
    case KilnConsole::fetching_uart:
        return text_work_per_byte_agga4;
    case KilnConsole::mec_uart:
        return text_work_per_byte_erc32;
    case KilnConsole::orva_uart:
        break;
    }
    return text_work_per_byte;
}

// The PROM's timing before the start-up code sets the memory controller:
// the accesses made at it (all of them with -noinit), the cycles each word
// read then takes beyond the one counted, and its wait states.
struct ResetTiming {
    double first_accesses;
    double extra_cycles;
    uint32_t romws;
};

ResetTiming reset_timing(KilnMemoryController controller, double accesses_per_word)
{
    if (controller == KilnMemoryController::mec)
        return {erc32_reset_accesses, erc32_reset_prom_accesses * (1 + erc32_reset_romws) - 1,
                erc32_reset_romws};
    return {reset_accesses, accesses_per_word * (1 + reset_romws) - 1, reset_romws};
}

// The loader's texts: their characters, putsx calls and puthex calls.
struct Texts {
    size_t bytes = 0;
    size_t calls = 0;
    size_t hex = 0;
};

Texts loader_texts(const std::string &version, const ImagePlan &plan)
{
    Texts t;
    if (!plan.bmsg)
        return t;
    t.bytes = std::string("\n\n\r  BOOTKILN boot loader v").size() + version.size() + 2 +
              std::string("  Copyright (C) Boot Kiln developers\n\n\r").size() +
              plan.configmsg.size() + 2;
    t.calls = 4;
    for (const StoredSection &s : plan.sections) {
        const size_t name = s.name.size();
        if (s.compressed) {
            t.bytes += std::string("  decompressing ").size() + name +
                       std::string(" to 0x").size() + 8 + 2;
            t.calls += 5;
            ++t.hex;
        } else {
            t.bytes += std::string("  loading ").size() + name + 2;
            t.calls += 3;
        }
    }
    t.bytes += std::string("\n\r  starting ").size() + plan.filename.size() + 3;
    t.calls += 3;
    return t;
}

} // namespace

uint32_t console_bytes(const ImagePlan &plan, const std::string &version)
{
    return uint32_t(loader_texts(version, plan).bytes);
}

uint64_t overhead_instructions(const ImagePlan &plan, const std::string &version)
{
    double work =
        reset_work + loader_work + section_work * double(plan.sections.size()) + selfcheck_test;
    if (plan.init && plan.pnp) {
        work += pnp_scan_work;
        work += find_device_work * ((plan.spimeas ? 1 : 0) + (plan.ddr ? 2 : 0));
    }
    if (plan.edac)
        work += edac_work_per_byte * plan.ram_bytes;
    if (plan.max_compression)
        work += range_state_clear_work_per_byte * KILN_LZ_STATE_BYTES;
    const Texts texts = loader_texts(version, plan);
    work += text_work * double(texts.calls) +
            text_work_per_character(plan.family->console) * double(texts.bytes) +
            hex_work * double(texts.hex);
    return uint64_t(work + 0.5);
}

uint64_t section_instructions(bool compressed, uint32_t size, const unsigned char *stored,
                              std::size_t stored_size, bool v8_multiply)
{
    kiln::StreamLayout layout;
    if (!compressed || !kiln::read_stream_layout(stored, stored_size, &layout))
        return uint64_t(copy_work + copy_work_per_word * double((size >> 2) + 1) + 0.5);
    if (layout.range_coded) {
        // Decoded here to count the work (word-aligned, as the decoder wants
        // it), into the room the section table gives; a damaged stream
        // counts as far as it goes.
        std::vector<uint32_t> source(stored_size / 4 + 1);
        std::memcpy(source.data(), stored, stored_size);
        std::vector<unsigned char> output(size);
        kiln_lz_work n{};
        kiln_lz_measure(reinterpret_cast<const unsigned char *>(source.data()), stored_size,
                        output.data(), output.size(), &n);
        const RangeWork &w = v8_multiply ? range_work_v8 : range_work_v7;
        return uint64_t(w.fixed + w.per_bit * double(n.bits) +
                        w.per_shared_bit * double(n.shared_bits) +
                        w.per_output_byte * layout.output_size +
                        (layout.code ? w.per_code_byte * layout.output_size : 0) + 0.5);
    }
    const double control = layout.length > layout.byte_part + kiln::kStreamHeaderSize
                               ? double(layout.length - layout.byte_part - kiln::kStreamHeaderSize)
                               : 0;
    const double work = decode_work + decode_work_per_output_byte * layout.output_size +
                        decode_work_per_byte_part_byte * layout.byte_part +
                        decode_work_per_control_byte * control +
                        (layout.code ? decode_work_per_code_byte * layout.output_size : 0);
    return uint64_t(work + 0.5);
}

uint64_t cached_fetch_words(bool messages, bool pnp_scan, DecodeKind decode)
{
    double words = cached_words + selfcheck_test + (pnp_scan ? cached_words_pnp_scan : 0) +
                   (decode == DecodeKind::standard      ? cached_words_decode
                    : decode == DecodeKind::range_coded ? cached_words_range_decode
                                                        : 0);
    if (messages)
        words += cached_words_texts + (decode != DecodeKind::none ? cached_words_decode_texts : 0);
    return uint64_t(words + 0.5);
}

uint64_t selfcheck_instructions(uint64_t bytes)
{
    return uint64_t(selfcheck_work + selfcheck_instructions_per_byte * double(bytes) + 0.5);
}

uint64_t fill_instructions(uint32_t start, uint32_t end)
{
    if (end <= start)
        return 0;
    const uint32_t head = (4 - (start & 3)) & 3;
    const uint32_t bytes = end - start;
    const uint32_t odd = bytes <= head ? bytes : head + ((bytes - head) & 3);
    const uint32_t words = bytes <= head ? 0 : (bytes - head) >> 2;
    return uint64_t(fill_work + fill_work_per_word * (words & ~7u) +
                    fill_work_per_word_left * (words & 7u) + fill_work_per_byte * odd + 0.5);
}

BootEstimate estimate_boot(const BootCosts &costs)
{
    BootEstimate e;
    e.freq_mhz = costs.freq_mhz ? costs.freq_mhz : 1;
    e.instructions = costs.instructions;
    const double cycles_per_ms = double(e.freq_mhz) * 1000;
    e.loader_ms = double(costs.instructions) / cycles_per_ms;
    const uint32_t width = costs.romwidth >= 32 ? 32 : costs.romwidth ? costs.romwidth : 8;
    const double accesses = 32.0 / width;
    const double extra_cycles = accesses * (1 + costs.romws) - 1;
    const ResetTiming reset = reset_timing(costs.controller, accesses);
    // Words read from PROM: instructions (each word once with the caches
    // on) and the stored sections, each word once with the caches on and
    // compressed streams twice without.
    const double fetches = costs.caches ? reset_accesses + double(costs.cached_fetch_words)
                                        : double(costs.instructions);
    const double data_words =
        double(costs.prom_data_bytes + (costs.caches ? 0 : costs.compressed_bytes)) / 4;
    double cycles;
    if (costs.controller == KilnMemoryController::none)
        cycles = (fetches + data_words) * extra_cycles;
    else if (costs.reset_timing)
        cycles = (fetches + data_words) * reset.extra_cycles;
    else
        cycles = reset.first_accesses * reset.extra_cycles +
                 (std::max(fetches - reset.first_accesses, 0.0) + data_words) * extra_cycles;
    // The self-check's byte loads, one access each, at the timing the
    // start-up code has set.
    cycles += double(costs.selfcheck_bytes) *
              double(costs.reset_timing ? reset.romws : costs.romws);
    e.prom_ms = cycles / cycles_per_ms;
    if (costs.baud)
        e.console_ms = costs.console_bytes * bits_per_character * 1000 / costs.baud;
    e.total_ms = e.loader_ms + e.prom_ms + e.console_ms;
    return e;
}

BootEstimate estimate_plan_boot(const ImagePlan &plan, const std::string &version)
{
    BootCosts costs;
    costs.instructions = overhead_instructions(plan, version);
    for (const ZeroFill &z : plan.zero_fills)
        costs.instructions += fill_instructions(z.start, z.end);
    DecodeKind decode = DecodeKind::none;
    for (const StoredSection &s : plan.sections) {
        costs.instructions += section_instructions(s.compressed, s.size, s.stored.data(),
                                                   s.stored.size(), plan.v8_multiply);
        costs.prom_data_bytes += s.stored.size();
        costs.compressed_bytes += s.compressed ? s.stored.size() : 0;
        if (s.compressed)
            decode = plan.max_compression ? DecodeKind::range_coded : DecodeKind::standard;
    }
    costs.freq_mhz = plan.freq_mhz;
    costs.romws = plan.romws;
    costs.romwidth = plan.romwidth;
    costs.baud = plan.baud;
    costs.console_bytes = console_bytes(plan, version);
    costs.controller = plan.family->memory_controller;
    costs.reset_timing = costs.controller != KilnMemoryController::none && !plan.init;
    costs.caches = plan.caches;
    if (costs.caches)
        costs.cached_fetch_words = cached_fetch_words(plan.bmsg, plan.init && plan.pnp, decode);
    return estimate_boot(costs);
}

const char *boot_estimate_assumptions()
{
    return "The boot time printed after each run (and by --info) is an estimate from\n"
           "reset to the application's entry at -freq: one instruction per clock\n"
           "cycle for the instructions the boot code executes (counted by a model of\n"
           "the start-up code, the loader, Decode's work on each stored stream, the\n"
           "copies and the clears); PROM reads add, for every instruction word\n"
           "fetched and every stored word read, 32/-romwidth accesses (one for 32\n"
           "and 39 bits) of 1 + -romws cycles less the one cycle already counted.\n"
           "On ORVA3 and ORVA2 the caches are on while loading (not with -nocache),\n"
           "so each instruction word of the boot code is fetched once (the caches\n"
           "hold the loader and Decode whole), and the first 20 or so reads, before\n"
           "the memory controller is set (all of them with -noinit), take the\n"
           "reset's 30 wait states instead of -romws. On ERC32 the first 28 or so,\n"
           "before the MEC's wait states are set (all of them with -noinit), take\n"
           "the MEC's reset timing: 4 accesses of 16 cycles a word. Without caches\n"
           "Decode reads each compressed stream twice. The boot's console texts take\n"
           "10 bits a character at -baud. Board-specific delays (memory set-up, a\n"
           "slow console FIFO, RAM wait states) are not included. With -selfcheck the\n"
           "start-up code reads every PROM byte of the image once more, a byte load\n"
           "and about 8 instructions each.\n";
}
