// SPDX-License-Identifier: Apache-2.0 WITH LLVM-exception
#include "imagedata.h"

#include "imageinfo.h"
#include "imageplan.h"
#include "textform.h"

#define KILN_BOOTIMAGE_LAYOUT_ONLY
#include "bootimage.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace
{

// The MEC's UART scaler field (bits 31-24).
constexpr int mec_uart_scaler_shift = 24;
// Words written per line, bytes per line.
constexpr size_t words_per_line = 4;
constexpr size_t bytes_per_line = 16;

// startup_plan clamps the UART table with one of these names and the entry and stack tables with
// the other, so the two must stay equal.
static_assert(KILN_MAX_PROCESSORS == max_processors, "one processor count");
static_assert(KILN_SECTYPE_NAME + KILN_SECTION_NAME_SIZE == KILN_SECTYPE_SIZE,
              "the name ends the entry");

// Assembly text of data only: labels and sections are this generator's
// own names, every value a number.
class DataText
{
public:
    void line(const std::string &text) { out_ += "        " + text + "\n"; }
    void comment(const std::string &text) { out_ += "        ! " + text + "\n"; }
    // Every section starts on a word boundary, so the first label in it needs no .align of its
    // own.
    void section(const char *name, const char *flags = nullptr)
    {
        std::string s = std::string(".section \"") + name + "\"";
        if (flags)
            s += std::string(", \"") + flags + "\"";
        line(s);
        line(".align 4");
    }
    // Global labels can be reached from the other objects of the link; pass false for a label that
    // only this text refers to.
    void label(const std::string &name, bool global = true)
    {
        if (global)
            line(".global " + name);
        out_ += name + ":\n";
    }
    // Six words give a line of four and a line of two; n = 0 writes nothing.
    void words(const uint32_t *w, size_t n)
    {
        for (size_t i = 0; i < n; i += words_per_line) {
            std::string l = ".word ";
            for (size_t j = i; j < std::min(n, i + words_per_line); ++j)
                l += (j > i ? ", " : "") + hex(w[j]);
            line(l);
        }
    }
    void word(uint32_t w) { words(&w, 1); }
    void bytes(const uint8_t *b, size_t n)
    {
        for (size_t i = 0; i < n; i += bytes_per_line) {
            std::string l = ".byte ";
            for (size_t j = i; j < std::min(n, i + bytes_per_line); ++j) {
                char buf[8];
                std::snprintf(buf, sizeof buf, "%s0x%02x", j > i ? "," : "", b[j]);
                l += buf;
            }
            line(l);
        }
    }
    // A NUL-terminated text in a field of `size` bytes, cut to fit.
    void text(const std::string &s, size_t size)
    {
        // The field starts as zeros and at most size - 1 bytes are copied, so its last byte stays
        // NUL. `size` must be at least 1, or size - 1 wraps around.
        std::vector<uint8_t> field(size, 0);
        std::memcpy(field.data(), s.data(), std::min(s.size(), size - 1));
        bytes(field.data(), field.size());
    }
    // Stored bytes: the file included whole, or the bytes themselves.
    void stored(const StoredBytes &from, size_t index, const std::vector<uint8_t> &b)
    {
        // With an empty file list every index takes the second branch, which is how dump.s gets
        // its bytes written out.
        if (index < from.files.size())
            line(".incbin " + asm_string(from.files[index]));
        else
            bytes(b.data(), b.size());
    }
    const std::string &str() const { return out_; }
    void raw(const std::string &text) { out_ += text; }

private:
    std::string out_;
};

} // namespace

// The struct is cleared first because image_data writes out all of it: flags not set and unused
// processor entries then come out as zero.
kiln_plan startup_plan(const ImagePlan &plan)
{
    const bool orva = plan.target == Target::orva3 || plan.target == Target::orva2;
    kiln_plan p;
    std::memset(&p, 0, sizeof p);
    auto flag = [&](bool on, uint32_t bit) { p.flags |= on ? bit : 0; };
    flag(plan.init, KILN_PLAN_INIT);
    flag(plan.pnp, KILN_PLAN_PNP);
    flag(plan.edac, KILN_PLAN_EDAC);
    flag(plan.mp, KILN_PLAN_MP);
    flag(plan.dsu, KILN_PLAN_DSU);
    flag(plan.dsu_uart_baud, KILN_PLAN_DSU_UART);
    flag(plan.spimeas, KILN_PLAN_SPIMEAS);
    flag(plan.ddr, KILN_PLAN_DDR);
    // With init set, the ORVA targets get the MEMC bit and ERC32 the MEC bit; AGGA4 gets neither.
    flag(plan.init && orva, KILN_PLAN_MEMC);
    flag(plan.init && plan.target == Target::erc32, KILN_PLAN_MEC);
    flag(plan.caches, KILN_PLAN_CACHES);
    // ERC32 gets exactly one of the two watchdog bits, the other targets none.
    flag(plan.target == Target::erc32 && !plan.watchdog_armed, KILN_PLAN_WDOG_OFF);
    flag(plan.target == Target::erc32 && plan.watchdog_armed, KILN_PLAN_WDOG_ARMED);
    flag(plan.selfcheck, KILN_PLAN_SELFCHECK);
    flag(plan.selfcheck && plan.selfcheck_continue, KILN_PLAN_SELFCHECK_GO);
    switch (plan.target) {
    case Target::orva3:
        p.target = KILN_TARGET_ORVA3;
        break;
    case Target::orva2:
        p.target = KILN_TARGET_ORVA2;
        break;
    case Target::erc32:
        p.target = KILN_TARGET_ERC32;
        break;
    case Target::agga4:
        p.target = KILN_TARGET_AGGA4;
        break;
    }
    // ET is left out of psr and handed over in traps_on instead. PIL joins it there only when
    // plan.init is off.
    p.psr = KILN_PSR_PIL | KILN_PSR_S | KILN_PSR_PS | (plan.float_unit ? KILN_PSR_EF : 0);
    p.traps_on = KILN_PSR_ET | (plan.init ? 0 : KILN_PSR_PIL);
    p.memc = plan.memc;
    std::copy(plan.memcfg, plan.memcfg + 3, p.memcfg);
    p.mec_memory_config = plan.mec_memory_config;
    p.mec_wait_states = plan.mec_wait_states;
    p.ram_start = plan.ram_base;
    // The end is exclusive: a base of 0x40000000 with 0x400000 bytes gives 0x40400000.
    p.ram_end = plan.ram_base + plan.ram_bytes;
    p.dsu_base = plan.dsu_base;
    p.dsu_control = plan.dsu_control;
    p.dsu_uart = plan.dsu_uart;
    p.dsu_uart_scaler = plan.dsu_uart_scaler;
    p.pnp_ioarea = plan.pnp_ioarea;
    p.uart = plan.uart;
    p.uart_scaler = plan.uart_scaler;
    p.gpt = plan.gpt;
    p.irqmp = plan.irqmp;
    // A counter running from this value down to 0 takes freq_mhz clocks, which is one microsecond:
    // 50 MHz gives 49.
    p.timer_scaler = plan.freq_mhz - 1;
    p.ddr_cfg1 = plan.ddr_cfg1;
    p.ddr2_cfg1 = plan.ddr2_cfg1;
    p.ddr2_cfg3 = plan.ddr2_cfg3;
    // The scaler moves into the top byte: 3 becomes 0x03000000. Only its low eight bits survive
    // the shift in a 32-bit word.
    p.mec_uart_scaler = plan.mec_uart_scaler << mec_uart_scaler_shift;
    p.mp_count = plan.mp_count;
    // Must match the number of pairs image_data writes at _prom_zero_fills; both come from
    // plan.zero_fills.
    p.zero_fill_count = uint32_t(plan.zero_fills.size());
    // The clamped count also bounds the copy below, so UARTs beyond the processor limit are
    // dropped and the count never exceeds what the table holds.
    p.mp_uart_count = uint32_t(std::min<size_t>(plan.mp_uarts.size(), KILN_MAX_PROCESSORS));
    std::copy_n(plan.mp_uarts.begin(), p.mp_uart_count, p.mp_uarts);
    std::copy_n(plan.mp_entries.begin(), std::min<size_t>(plan.mp_entries.size(), max_processors),
                p.mp_entries);
    std::copy_n(plan.mp_stacks.begin(), std::min<size_t>(plan.mp_stacks.size(), max_processors),
                p.mp_stacks);
    return p;
}

std::string image_data(const ImagePlan &plan, const std::string &version,
                       const StoredBytes &stored)
{
    DataText a;
    a.raw("! Boot image data made by bootkiln " + version + ".\n");
    a.section(".rodata");
    a.comment("Start-up plan: flags, target, PSR, traps-on bits, memory controller and");
    a.comment("its words, MEC memory configuration, RAM range, debug unit, devices,");
    a.comment("per-processor tables, MEC wait states.");
    a.label("_prom_plan");
    const kiln_plan p = startup_plan(plan);
    // The struct's size must be a multiple of 4, or the memcpy would write past this array. Each
    // word is printed as a number and stored by the assembler in the target's byte order, so the
    // host's order does not matter as long as the members are 32 bits wide.
    uint32_t plan_words[sizeof p / 4];
    std::memcpy(plan_words, &p, sizeof p);
    a.words(plan_words, sizeof p / 4);
    a.comment("Zero-fill ranges: start, end.");
    a.label("_prom_zero_fills");
    for (const ZeroFill &z : plan.zero_fills)
        a.words(std::vector<uint32_t>{z.start, z.end}.data(), 2);
    // A single zero word follows the last pair; without any ranges it is all the label holds.
    a.word(0);

    auto word = [&](const char *name, uint32_t value) {
        a.label(name);
        a.word(value);
    };
    word("bmsg", plan.bmsg ? 1 : 0);
    word("_entry", plan.entry);
    // In Hz: 50 MHz is written as 50000000. A 32-bit word has room for up to 4294 MHz.
    word("freq", plan.freq_mhz * 1000000);
    word("_mp", plan.mp ? 1 : 0);
    word("_iserc32", plan.target == Target::erc32 ? 1 : 0);
    word("_agga4", plan.target == Target::agga4 ? 1 : 0);
    a.label("configmsg");
    // The extra byte is the NUL, so the text is never cut; an empty one still takes one zero byte.
    a.text(plan.configmsg, plan.configmsg.size() + 1);
    a.label("filename");
    a.text(plan.filename, plan.filename.size() + 1);

    a.comment("Section table: paddr, raddr, len, comp, name; an all-zero entry ends it.");
    // The texts above can end on any byte, while the table's words must be aligned.
    a.line(".align 4");
    a.label("sections");
    for (size_t i = 0; i < plan.sections.size(); ++i) {
        const StoredSection &s = plan.sections[i];
        // The second word is a label, so the linker fills in where the stored bytes end up. Its
        // number must be the one the loop over the stored sections gives the same section.
        a.line(".word " + hex(s.paddr) + ", _prom_stored_" + std::to_string(i) + ", " +
               hex(s.len) + ", " + (s.compressed ? "1" : "0"));
        a.text(s.name, KILN_SECTION_NAME_SIZE);
    }
    // Four zero words and an empty name make the end entry as long as the others.
    const uint32_t end[4] = {0, 0, 0, 0};
    a.words(end, 4);
    a.text("", KILN_SECTION_NAME_SIZE);
    // Ahead of the stored sections: a reader finds it soon, and a file cut
    // short still says what it should hold.
    a.raw(info_record_assembly(plan, version));

    for (size_t i = 0; i < plan.sections.size(); ++i) {
        const StoredSection &s = plan.sections[i];
        a.comment("Section " + std::to_string(i) + ": " + std::to_string(s.size) + " bytes for " +
                  hex(s.paddr) +
                  (s.compressed ? ", stored as " + std::to_string(s.stored.size()) +
                                      " compressed bytes"
                                : ""));
        // Stored bytes can have any length: after 5 of them, 3 bytes of padding follow.
        a.line(".align 4");
        a.label("_prom_stored_" + std::to_string(i), false);
        a.stored(stored, i, s.stored);
    }
    for (size_t i = 0; i < plan.rom_segments.size(); ++i) {
        const RomSegment &r = plan.rom_segments[i];
        // Each segment has a section of its own, so that rom_segment_script can place it at its
        // own address; the names must agree. The "a" flag makes it allocatable, and without it the
        // bytes would not be part of the loaded image.
        a.section((".kiln.rom" + std::to_string(i)).c_str(), "a");
        a.comment(std::to_string(r.bytes.size()) + " bytes kept in PROM at " + hex(r.addr));
        // File numbers go on after the sections, in the order build_image adds them: with three
        // sections, segment 0 is file 3.
        a.stored(stored, plan.sections.size() + i, r.bytes);
    }

    // This empty section tells the GNU linker that the object needs no executable stack.
    a.line(".section \".note.GNU-stack\", \"\", @progbits");
    return a.str();
}

// link() writes this text to rom.ld for the full link and leaves that file empty for the sizing
// link. KEEP holds the segments, which no symbol refers to, through section garbage collection.
std::string rom_segment_script(const ImagePlan &plan)
{
    std::string out = "/* The application's segments that stay in PROM. */\n";
    for (size_t i = 0; i < plan.rom_segments.size(); ++i) {
        const std::string name = ".kiln.rom" + std::to_string(i);
        out += name + " " + hex(plan.rom_segments[i].addr) + " : { KEEP(*(" + name + ")) }\n";
    }
    return out;
}

std::string asm_string(const std::string &text)
{
    // The escape format has three octal digits, so a newline is \012 and a digit following it in
    // the text is not read as part of the escape.
    return quoted(text, "\\%03o");
}
