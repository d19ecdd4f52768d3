// SPDX-License-Identifier: Apache-2.0 WITH LLVM-exception
#include "compressor.h"
#include "elfbuilder.h"
#include "elffile.h"
#include "family.h"
#include "imagedata.h"
#include "imageplan.h"
#include "options.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

namespace
{

// Stands in for the codec: marks the stream so tests see what was stored.
bool fake_compress(const ElfSegment &s, std::vector<uint8_t> *stream, std::string *error)
{
    // This one physical address stands for a segment the codec gives up on. Only the reason goes
    // into the error; the CompressorFails case expects "segment at 0x4badbad0: too large", so
    // make_plan has to put the segment's address in front of it.
    if (s.paddr == 0x4badbad0) {
        *error = "too large";
        return false;
    }
    *stream = {0xc0, uint8_t(s.bytes.size())};
    // The second byte of the stream is the segment's length cut to 8 bits. The five-byte segment
    // of app() becomes 0xc0, 5, which lets a test tell from two bytes that the compressor ran and
    // which segment it was given.
    return true;
}

// Runs the built bytes through the real parser, so the tests plan from what parse_elf reports
// rather than from hand-made structures. A parse error is recorded without stopping the test: the
// caller still gets an ElfFile, and later expectations may fail as a consequence of the first
// message.
ElfFile elf_of(const ElfBuilder &b)
{
    ElfFile elf;
    std::string error;
    EXPECT_TRUE(parse_elf(b.bytes(), &elf, &error)) << error;
    return elf;
}

// Result of one planning run. When ok is false, look at failure and not at plan, since make_plan
// may have stopped at any of its checks.
struct Planned {
    bool ok;
    ImagePlan plan;
    Failure failure;
};

// Takes a command line and in-memory ELF files through option parsing, ELF parsing and make_plan,
// with fake_compress in place of the codec. The options have to parse: a parse error is reported
// here as a test failure and is not passed on in the result, so Planned::failure comes from
// make_plan alone.
Planned plan_for(std::vector<std::string> args, std::vector<ElfBuilder> builders)
{
    Options options;
    Failure failure;
    EXPECT_TRUE(parse_options(args, &options, &failure)) << failure.what;
    // The two vectors are filled in step, because make_plan matches a path to its file by index.
    std::vector<ElfFile> files;
    std::vector<std::string> paths;
    for (const ElfBuilder &b : builders) {
        files.push_back(elf_of(b));
        // The size is read before the new path is added, so the first file is dir/app0.elf and the
        // second dir/app1.elf. Expected culprits and messages spell out these names.
        paths.push_back("dir/app" + std::to_string(paths.size()) + ".elf");
    }
    Planned out;
    out.ok = make_plan(options, paths, files, fake_compress, &out.plan, &out.failure);
    return out;
}

// The usual ORVA application. Its segments are given with the higher address first, so that a plan
// in address order shows that sorting took place. The first holds 6 bytes of contents but takes up
// 0x20 bytes of memory, leaving 26 bytes to clear, and the entry point lies within its contents.
ElfBuilder app()
{
    ElfBuilder b;
    b.entry = 0x40010004;
    b.segment(0x40010000, {1, 2, 3, 4, 5, 6}, 0x20).segment(0x40000000, {9, 9, 9, 9, 9});
    return b;
}

TEST(ImagePlan, SectionsInAddressOrderWithZeroFill)
{
    // The second file sets no entry point, and its segment at 0x40030000 has no contents at all,
    // just 0x40 bytes to clear.
    ElfBuilder second;
    second.segment(0x40020000, {7, 7, 7, 7}).segment(0x40030000, {}, 0x40);
    const Planned p = plan_for({"-nocomp"}, {app(), second});
    ASSERT_TRUE(p.ok) << p.failure.what;
    const ImagePlan &plan = p.plan;
    // Four segments go in and three sections come out: the one without contents has nothing to
    // store and shows up among the zero fills instead.
    ASSERT_EQ(plan.sections.size(), 3u);
    EXPECT_EQ(plan.sections[0].paddr, 0x40000000u);
    EXPECT_EQ(plan.sections[1].paddr, 0x40010000u);
    EXPECT_EQ(plan.sections[2].paddr, 0x40020000u);
    // The loader copies (len >> 2) + 1 words: exactly the padded contents.
    EXPECT_EQ(plan.sections[0].len, 4u);
    EXPECT_EQ(plan.sections[0].stored, (std::vector<uint8_t>{9, 9, 9, 9, 9, 0, 0, 0}));
    // The value is the content size less one. Four bytes give 3, and (3 >> 2) + 1 is one word; a
    // len of 4 would make the loader copy a second word that belongs to something else.
    EXPECT_EQ(plan.sections[2].len, 3u);
    EXPECT_FALSE(plan.sections[0].compressed);
    ASSERT_EQ(plan.zero_fills.size(), 2u);
    // Clearing starts at the first byte after the contents, 0x40010000 + 6, and not at the next
    // word boundary.
    EXPECT_EQ(plan.zero_fills[0].start, 0x40010006u);
    EXPECT_EQ(plan.zero_fills[0].end, 0x40010020u);
    EXPECT_EQ(plan.zero_fills[1].start, 0x40030000u);
    EXPECT_EQ(plan.zero_fills[1].end, 0x40030040u);
    EXPECT_EQ(plan.entry, 0x40010004u) << "the first file's entry";
    EXPECT_EQ(plan.filename, "app0.elf");
    // With no -stack and no -ramsize the stack starts at the top of the default 2048 kB:
    // 0x40000000 + 0x200000.
    EXPECT_EQ(plan.stack_top, 0x40200000u);
}

TEST(ImagePlan, OptionsSetTheStartUpValues)
{
    const Planned p = plan_for({"-entry", "0x40000004", "-freq", "40", "-baud", "38400", "-nomsg",
                                "-nopnp", "-uart", "0x80000200", "-stack", "0x40100004"},
                               {app()});
    ASSERT_TRUE(p.ok) << p.failure.what;
    EXPECT_EQ(p.plan.entry, 0x40000004u);
    // The quotient is rounded to the nearest whole number, 130, and the scaler is one less than
    // that.
    EXPECT_EQ(p.plan.uart_scaler, 129u); // 40 MHz / (8 * 38400) = 130.2
    EXPECT_FALSE(p.plan.bmsg);
    EXPECT_FALSE(p.plan.pnp);
    EXPECT_EQ(p.plan.uart, 0x80000200u);
    // The address is rounded down, so 0x40100004 becomes 0x40100000. Rounding up could place the
    // stack top beyond the limit the user gave.
    EXPECT_EQ(p.plan.stack_top, 0x40100000u) << "kept 8-byte aligned";
    EXPECT_TRUE(p.plan.sections[0].compressed);
    // Section 0 is the five-byte segment at 0x40000000. Without -nocomp its stream is stored as
    // the compressor left it, with no padding to whole words.
    EXPECT_EQ(p.plan.sections[0].stored, (std::vector<uint8_t>{0xc0, 5}));
    EXPECT_EQ(p.plan.configmsg,
              "  ORVA3 40 MHz, console 38400 baud at 0x80000200, SRAM 2048 kB, stack 0x40100000");
}

// A family's row reaches everything that depends on it: the plan, the
// loader's configuration line, the console's fixed address and the number
// the start-up code and the descriptor carry, which leads a reader of the
// image back to the same row.
TEST(ImagePlan, EveryFamilyRowReachesThePlan)
{
    std::set<uint32_t> codes;
    // The loop has to bind a reference. The checks below compare addresses with the table's own
    // row, and a copy would have an address of its own.
    for (const KilnFamily &family : kiln_families()) {
        SCOPED_TRACE(family.name);
        ElfBuilder b;
        // The entry is the first byte of the only segment, placed relative to the family's own RAM
        // base, as a fixed address would lie outside the RAM of a family based elsewhere.
        b.entry = family.ram_base + 0x10000;
        b.segment(b.entry, {1, 2, 3, 4, 5, 6, 7, 8});
        const Planned p = plan_for({std::string("-") + family.option}, {b});
        ASSERT_TRUE(p.ok) << p.failure.what;
        EXPECT_EQ(p.plan.family, &family);
        EXPECT_EQ(p.plan.ram_base, family.ram_base);
        // Searching backwards from position 0 can match only at the very start, which makes this a
        // prefix test. The space after the name keeps a family whose name merely begins the same
        // way from passing.
        EXPECT_EQ(p.plan.configmsg.rfind(std::string("  ") + family.name + " ", 0), 0u)
            << p.plan.configmsg;
        // A zero here means that the row fixes no console address, and then there is nothing to
        // compare with.
        if (family.console_address) {
            EXPECT_EQ(p.plan.uart, family.console_address);
        }
        // These two lines close the circle: from the row to the number in the start-up plan, and
        // from that number back to the same row.
        EXPECT_EQ(startup_plan(p.plan).target, family.code);
        EXPECT_EQ(kiln_family_of_code(family.code), &family);
        // Inserting into the set reports false for a number that is already there, which catches
        // two rows with one code even though neither row looks wrong by itself.
        EXPECT_TRUE(codes.insert(family.code).second) << "a number two families share";
    }
    // With n families, n must not be a known code. That holds when the codes run from 0 without a
    // gap, so a new row should take the next free number.
    EXPECT_EQ(kiln_family_of_code(uint32_t(kiln_families().size())), nullptr);
}

// -mv8 gives -maxcomp images the V8 decompressor only where the processor
// multiplies: on the ERC32 (SPARC V7) that decompressor's first multiply
// would trap, so the image keeps multiply steps and a warning says so.
TEST(ImagePlan, V8DecompressorOnlyWhereTheProcessorMultiplies)
{
    for (const KilnFamily &family : kiln_families()) {
        SCOPED_TRACE(family.name);
        ElfBuilder b;
        b.entry = family.ram_base + 0x10000;
        b.segment(b.entry, {1, 2, 3, 4, 5, 6, 7, 8});
        const Planned p = plan_for({std::string("-") + family.option, "-maxcomp", "-mv8"}, {b});
        ASSERT_TRUE(p.ok) << p.failure.what;
        // The expected value comes from the same table that the planner reads, so the loop tests
        // that plan and table agree, not that the table is right.
        const bool multiplies = family.has(unit_multiply);
        EXPECT_EQ(p.plan.v8_multiply, multiplies);
        // Counting equal strings tests for exactly one such warning, or none, and leaves room for
        // unrelated warnings in the list.
        EXPECT_EQ(std::count(p.plan.warnings.begin(), p.plan.warnings.end(),
                             std::string("-mv8: the ") + family.name +
                                 " has no multiply instruction; the decompressor uses multiply "
                                 "steps"),
                  multiplies ? 0 : 1);
    }
    // Pins the table itself for the one family named above. Without this line a row that wrongly
    // claimed a multiplier would satisfy the whole loop.
    EXPECT_FALSE(kiln_family("erc32")->has(unit_multiply));
}

// The scaler's value is checked where it matters, on the line: the
// simulator's UARTs send at the rate their data sheets give for the scaler,
// and tools/bootsim/tests/family_boot_test.cpp boots every family's images
// at two clocks and rates with a terminal at -baud. Here only the rates no
// scaler can give.
TEST(ImagePlan, UartScalerRefusesRatesOutOfReach)
{
    uint32_t scaler = 0;
    // Taken as 1 MHz, the clock gives 1000000 / (8 * 300000) = 0.42, which rounds to 0. The scaler
    // would have to be one less than that, and no register value stands for it.
    EXPECT_FALSE(uart_scaler(1, 300000, &scaler));
}

// The MEC's fields as its register map places them: memory configuration
// RAM size bits 12-10 (256 kB << code), PROM size bits 20-18 (128 kB <<
// code), PROM width bit 17 (32 bits); wait states RAM read 1-0, RAM write
// 3-2, PROM read 7-4, PROM write 11-8. Odd PROM wait states, which the ORVA
// memory controller cannot take, fit the MEC's 4-bit field.
TEST(ImagePlan, Erc32MecFields)
{
    // ERC32 RAM starts at 0x02000000, so app(), linked for 0x40000000, would be refused for lying
    // outside RAM before the fields could be looked at.
    ElfBuilder erc32_app;
    erc32_app.entry = 0x02000000;
    erc32_app.segment(0x02000000, {1, 2, 3, 4});
    // One command line, without its leading -erc32, and the two register words it must produce.
    struct Case {
        const char *name;
        std::vector<std::string> args;
        uint32_t memory_config, wait_states;
    };
    // Defaults, worked through: 2048 kB of RAM is 256 << 3, so 3 << 10 = 0xc00; 512 kB of PROM is
    // 128 << 2, so 2 << 18 = 0x80000; the width bit stays clear. Given has 1024 kB (2 << 10), 256
    // kB (1 << 18) and the width bit 0x20000, together 0x60800. A PROM size of 0, not known,
    // selects the largest code, 7, so that no part of the PROM is left undecoded.
    const Case cases[] = {
        {"Defaults", {}, 0x00080c00, 0x440},
        {"Given",
         {"-ramsize", "1024", "-romsize", "256", "-romwidth", "32", "-romws", "5", "-ramws", "1",
          "-ramwws", "2"},
         0x00060800,
         0x559},
        {"Largest",
         {"-ramsize", "32768", "-romsize", "16384", "-romws", "15", "-ramrws", "3"},
         0x001c1c00,
         0xff3},
        {"PromSizeNotKnown", {"-romsize", "0"}, 0x001c0c00, 0x440},
    };
    for (const Case &c : cases) {
        std::vector<std::string> args = {"-erc32"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const Planned p = plan_for(args, {erc32_app});
        ASSERT_TRUE(p.ok) << c.name << ": " << p.failure.what;
        EXPECT_EQ(p.plan.mec_memory_config, c.memory_config) << c.name;
        // For Given, -romws 5 fills both PROM fields (0x550), while the RAM fields are 1 for reads
        // and 2 << 2 for writes, together 0x559. In Largest, -ramrws changes the read field alone:
        // the low digit is 3 and not 0xf.
        EXPECT_EQ(p.plan.mec_wait_states, c.wait_states) << c.name;
        EXPECT_EQ(p.plan.uart, 0x01f800e0u) << "the MEC's UART A";
    }
}

TEST(ImagePlan, RefusesWhatCannotBeBuilt)
{
    // The address lies after the 6 bytes of contents of app()'s segment but inside the 0x20 bytes
    // it takes up in memory. Overlap therefore has to be judged by memory size, or clearing would
    // wipe out the other file's byte.
    ElfBuilder overlapping;
    overlapping.segment(0x40010010, {1});
    // The entry point is word-aligned and inside the contents, which leaves the segment's own
    // address as the one thing to object to.
    ElfBuilder unaligned;
    unaligned.entry = 0x40000004;
    unaligned.segment(0x40000002, {1, 2, 3, 4, 5, 6});
    ElfBuilder only_zero_fill;
    only_zero_fill.segment(0x40000000, {}, 0x100);
    // Uses the address at which fake_compress fails. Its case also gives -ramsize 262144, which
    // puts the end of RAM at 0x50000000, so the segment passes the RAM check and does reach the
    // compressor.
    ElfBuilder too_large;
    too_large.entry = 0x4badbad0;
    too_large.segment(0x4badbad0, {1, 2, 3, 4});
    ElfBuilder erc32_app;
    erc32_app.entry = 0x02000000;
    erc32_app.segment(0x02000000, {1, 2, 3, 4});
    // Lies below 0x40000000 and so stays in PROM with -ecos, but 12 of its 16 bytes would have to
    // be cleared, which cannot be done in PROM.
    ElfBuilder rom_with_bss;
    rom_with_bss.entry = 0x00020000;
    rom_with_bss.segment(0x00020000, {1, 2, 3, 4}, 0x10);
    // A refused input with the complete failure it must give. The culprit is the option or the
    // file path to blame, and is empty when there is neither, as with no input files.
    struct Case {
        const char *name;
        std::vector<std::string> args;
        std::vector<ElfBuilder> files;
        const char *culprit;
        const char *what;
        int code;
    };
    // Several rows depend on the order of the checks, since a plan reports one failure.
    // DebugUnitOnErc32 uses app(), which also lies outside ERC32 RAM, yet the option must be
    // named: options that do not suit the family are refused before segments are compared with
    // RAM. Moving a check in make_plan can change which message a row gets.
    const Case cases[] = {
        {"Overlap",
         {},
         {app(), overlapping},
         "dir/app1.elf",
         "segment at 0x40010010 overlaps the segment at 0x40010000 of dir/app0.elf",
         exit_input},
        {"DebugUnitOnErc32",
         {"-erc32", "-dsutrace"},
         {app()},
         "-dsutrace",
         "for ORVA3 targets only",
         exit_usage},
        {"DdrOnOrva2",
         {"-orva2", "-ddrfreq", "100"},
         {app()},
         "-ddrfreq",
         "for ORVA3 targets only",
         exit_usage},
        {"Erc32RamSize",
         {"-erc32", "-ramsize", "3072"},
         {erc32_app},
         "-ramsize",
         "3072 kB is not an ERC32 RAM size (256 kB times a power of two, up to 32768 kB)",
         exit_usage},
        {"Erc32UartRate",
         {"-erc32", "-baud", "300"},
         {erc32_app},
         "-baud",
         "300 cannot be reached by the ERC32 UART with a 50 MHz clock",
         exit_usage},
        {"Erc32PromSize",
         {"-erc32", "-romsize", "192"},
         {erc32_app},
         "-romsize",
         "192 kB is not an ERC32 PROM size (128 kB times a power of two, up to 16384 kB, or 0 "
         "for not known)",
         exit_usage},
        {"Erc32PromWidth",
         {"-erc32", "-romwidth", "16"},
         {erc32_app},
         "-romwidth",
         "16 is not an ERC32 PROM width (8 or 32)",
         exit_usage},
        {"Erc32PromWaitStates",
         {"-erc32", "-romws", "16"},
         {erc32_app},
         "-romws",
         "16 is out of range for the ERC32 PROM, expected 0 to 15",
         exit_usage},
        // Nothing sets up the MEC: the stack at the top of 2 MB would lie
        // beyond the 256 kB it decodes after reset.
        {"Erc32NoInitStack",
         {"-erc32", "-noinit"},
         {erc32_app},
         "-noinit",
         "the ERC32 MEC decodes only 128 kB of PROM and 256 kB of RAM (to 0x02040000) until it "
         "is set up, which -noinit leaves out: the loader's stack top 0x02200000 lies beyond; "
         "give -stack 0x02040000 or lower, or -bdinit with a bdinit1 that sets the MEC up",
         exit_usage},
        {"WatchdogOnOrva3",
         {"-watchdog"},
         {app()},
         "-watchdog",
         "for ERC32 targets only",
         exit_usage},
        {"DdrBankSize",
         {"-ddrram", "12"},
         {app()},
         "-ddrram",
         "12 is not one of 8, 16, 32, 64, 128, 256, 512, 1024",
         exit_usage},
        {"ResetAddress",
         {"-rstaddr", "0x800"},
         {app()},
         "-rstaddr",
         "0x00000800 is not a multiple of 4096 (the trap table starts there)",
         exit_usage},
        {"MaxcompWithNocomp",
         {"-maxcomp", "-nocomp"},
         {app()},
         "-maxcomp",
         "conflicts with -nocomp (sections are stored one way)",
         exit_usage},
        {"PlainUnaligned",
         {"-nocomp"},
         {unaligned},
         "dir/app0.elf",
         "segment at 0x40000002 is not word-aligned and can only be stored compressed",
         exit_input},
        {"NothingToLoad",
         {},
         {only_zero_fill},
         "dir/app0.elf",
         "no segment with contents to load",
         exit_input},
        {"NoRam",
         {"-ramsize", "0"},
         {app()},
         "-ramsize",
         "no RAM to put the stack in; give the RAM size or -stack",
         exit_usage},
        {"NoSramNoSdram",
         {"-nosram"},
         {app()},
         "-nosram",
         "no RAM to put the stack in; give the RAM size or -stack",
         exit_usage},
        {"RomResidentWithoutPromSegment",
         {"-ecos"},
         {app()},
         "-ecos",
         "no segment of the application lies in PROM (below 0x40000000)",
         exit_input},
        {"PromSegmentWithZeroFill",
         {"-ecos"},
         {rom_with_bss},
         "dir/app0.elf",
         "segment at 0x00020000 stays in PROM but reaches into RAM or has bytes to clear",
         exit_input},
        {"CompressorFails",
         {"-ramsize", "262144"},
         {too_large},
         "dir/app0.elf",
         "segment at 0x4badbad0: too large",
         exit_input},
        {"NoInput", {}, {}, "", "no input files (see --help)", exit_usage},
    };
    for (const Case &c : cases) {
        // These command lines all have to parse, as plan_for insists on it. What is refused here
        // is a combination or a value that can be judged only with the family and the files at
        // hand.
        const Planned p = plan_for(c.args, c.files);
        EXPECT_FALSE(p.ok) << c.name;
        EXPECT_EQ(p.failure.culprit, c.culprit) << c.name;
        EXPECT_EQ(p.failure.what, c.what) << c.name;
        EXPECT_EQ(p.failure.exit_code, c.code) << c.name;
    }
}

// Images that cannot boot are refused before any compression work.
TEST(ImagePlan, FitChecks)
{
    // Builds a file with one segment whose entry is its first byte. A memsz of 0 leaves no bytes
    // to clear; RamOneByteOver passes 0x4001 for 0x4000 bytes of contents, so a single cleared
    // byte crosses the end of RAM.
    auto at = [](uint32_t paddr, size_t bytes, uint32_t memsz = 0) {
        ElfBuilder b;
        b.entry = paddr;
        b.segment(paddr, std::vector<uint8_t>(bytes, 0x5a), memsz);
        return b;
    };
    // One segment to stay in PROM, 0x00010000 to 0x00018000, and one to be loaded into RAM. A 64
    // kB PROM ends exactly where the first begins, while 128 kB reaches to 0x00020000 and holds
    // it.
    ElfBuilder rom_app = at(0x00010000, 0x8000);
    rom_app.segment(0x40000000, {1, 2, 3, 4});
    ElfBuilder entry_zero = at(0x40000000, 16);
    entry_zero.entry = 0;
    // The entry is within the 0x100 bytes of memory but after the 16 bytes of contents, where the
    // processor would find cleared memory and no code.
    ElfBuilder entry_in_zero_fill = at(0x40000000, 16, 0x100);
    entry_in_zero_fill.entry = 0x40000080;
    // Limits are tested on both sides. With a 16 kB PROM, 4096 + 12288 = 16384 bytes fit exactly;
    // 12289 bytes are padded to 12292 and make 16388. The loader's stack and data take 0x1060
    // bytes below the stack top, so 0x40002000 reaches down to 0x40000fa0, into a section that
    // ends at 0x40001000. With -maxcomp they take 0x5ecc bytes, and even 0x40006000 is too low.
    struct Case {
        const char *name;
        std::vector<std::string> args;
        ElfBuilder file;
        const char *culprit; // empty: the image is accepted
        const char *what;
        int code;
    };
    // A 16 kB PROM holds the start-up code's 4 kB and 12 kB of plain sections.
    const Case cases[] = {
        {"PromFitsExactly", {"-nocomp", "-romsize", "16"}, at(0x40000000, 12288), "", "", 0},
        {"PromOneWordOver",
         {"-nocomp", "-romsize", "16"},
         at(0x40000000, 12289),
         "-romsize",
         "the image with its sections stored plain (16388 bytes from 0x00000000 to 0x00004004) "
         "does not fit the -romsize PROM of 16 kB (0x00000000 to 0x00004000)",
         exit_input},
        {"PromFromResetAddress",
         {"-nocomp", "-romsize", "16", "-rstaddr", "0x1000"},
         at(0x40000000, 12288),
         "-romsize",
         "the image with its sections stored plain (16384 bytes from 0x00001000 to 0x00005000) "
         "does not fit the -romsize PROM of 16 kB (0x00000000 to 0x00004000)",
         exit_input},
        // No option given: the default is named, and the option to give.
        {"PromDefaultSizeOnOrva",
         {"-nocomp"},
         at(0x40000000, 520 * 1024),
         "",
         "the image with its sections stored plain (536576 bytes from 0x00000000 to "
         "0x00083000) does not fit the default PROM size of 512 kB (0x00000000 to 0x00080000); "
         "give -romsize for a larger PROM",
         exit_input},
        // The image starts beyond the default PROM: -rstaddr is to blame.
        {"ResetAddressBeyondDefaultProm",
         {"-rstaddr", "0x10000000"},
         at(0x40000000, 16),
         "-rstaddr",
         "0x10000000 lies beyond the end of the default PROM size of 512 kB (0x00080000); give "
         "-romsize for a larger PROM",
         exit_input},
        {"PromSizeUnknownOnAgga4", {"-agga4", "-nocomp"}, at(0x40000000, 520 * 1024), "", "", 0},
        {"PromSizeZeroIsUnknown",
         {"-nocomp", "-romsize", "0"},
         at(0x40000000, 520 * 1024),
         "",
         "",
         0},
        {"EcosSegmentOutsideProm",
         {"-ecos", "-romsize", "64"},
         rom_app,
         "-romsize",
         "dir/app0.elf: segment 0x00010000 to 0x00018000 stays in PROM but the -romsize PROM of "
         "64 kB ends at 0x00010000",
         exit_input},
        {"EcosSegmentInsideProm", {"-ecos", "-romsize", "128"}, rom_app, "", "", 0},
        {"RamFitsExactly",
         {"-ramsize", "64", "-stack", "0x40008000"},
         at(0x4000c000, 0x4000),
         "",
         "",
         0},
        {"RamOneByteOver",
         {"-ramsize", "64", "-stack", "0x40008000"},
         at(0x4000c000, 0x4000, 0x4001),
         "-ramsize",
         "dir/app0.elf: segment 0x4000c000 to 0x40010001 lies outside the ORVA3 RAM "
         "(0x40000000 to 0x40010000, by -ramsize)",
         exit_input},
        {"Erc32RamBase",
         {"-erc32"},
         at(0x40000000, 16),
         "-erc32",
         "dir/app0.elf: segment 0x40000000 to 0x40000010 lies outside the ERC32 RAM "
         "(0x02000000 to 0x02200000: the default -ramsize of 2048 kB)",
         exit_input},
        {"Erc32Fits", {"-erc32"}, at(0x02000000, 16), "", "", 0},
        // The MEC gets -romsize, 512 kB unless given, as the ORVA memory
        // controller does; with -noinit it keeps the reset's 128 kB.
        {"Erc32PromDefaultSize",
         {"-erc32", "-nocomp"},
         at(0x02000000, 520 * 1024),
         "",
         "the image with its sections stored plain (536576 bytes from 0x00000000 to "
         "0x00083000) does not fit the default PROM size of 512 kB (0x00000000 to 0x00080000); "
         "give -romsize for a larger PROM",
         exit_input},
        {"Erc32NoInitResetPromDecode",
         {"-erc32", "-noinit", "-nocomp", "-stack", "0x02040000", "-romsize", "512"},
         at(0x02000000, 128 * 1024),
         "-noinit",
         "the image with its sections stored plain (135168 bytes from 0x00000000 to "
         "0x00021000) does not fit the 128 kB of PROM the ERC32 MEC decodes from reset "
         "(-noinit) (0x00000000 to 0x00020000)",
         exit_input},
        {"Erc32NoInitResetRamDecode",
         {"-erc32", "-noinit", "-stack", "0x02030000"},
         at(0x0203fff0, 32),
         "-noinit",
         "dir/app0.elf: segment 0x0203fff0 to 0x02040010 lies outside the ERC32 RAM "
         "(0x02000000 to 0x02040000, by -noinit)",
         exit_input},
        {"Erc32NoInitWithBoardRoutine",
         {"-erc32", "-noinit", "-bdinit"},
         at(0x02100000, 16),
         "",
         "",
         0},
        {"Orva2RamSize",
         {"-orva2", "-ramsize", "1024"},
         at(0x40100000, 16),
         "-orva2",
         "dir/app0.elf: segment 0x40100000 to 0x40100010 lies outside the ORVA2 RAM "
         "(0x40000000 to 0x40100000, by -ramsize)",
         exit_input},
        {"Agga4Fits", {"-agga4"}, at(0x40000000, 16), "", "", 0},
        {"SdramBesideSram", {"-sdram", "16"}, at(0x60000000, 16), "", "", 0},
        {"NoSdramBesideSram",
         {},
         at(0x60000000, 16),
         "",
         "dir/app0.elf: segment 0x60000000 to 0x60000010 lies outside the ORVA3 RAM "
         "(0x40000000 to 0x40200000: the default -ramsize of 2048 kB)",
         exit_input},
        {"SdramWithoutSram",
         {"-orva3", "-nosram", "-sdram", "16"},
         at(0x41000000, 16),
         "-orva3",
         "dir/app0.elf: segment 0x41000000 to 0x41000010 lies outside the ORVA3 RAM "
         "(0x40000000 to 0x41000000, by -sdram)",
         exit_input},
        {"EntryOutsideSegments",
         {},
         entry_zero,
         "dir/app0.elf",
         "entry point 0x00000000 lies outside the contents of every loaded segment; give -entry",
         exit_input},
        {"EntryInZeroFill",
         {},
         entry_in_zero_fill,
         "dir/app0.elf",
         "entry point 0x40000080 lies outside the contents of every loaded segment; give -entry",
         exit_input},
        {"EntryOptionInside", {"-entry", "0x40000008"}, entry_zero, "", "", 0},
        {"EntryOptionOutside",
         {"-entry", "0x50000000"},
         at(0x40000000, 16),
         "-entry",
         "entry point 0x50000000 lies outside the contents of every loaded segment",
         exit_input},
        {"EntryUnaligned",
         {"-entry", "0x40000002"},
         at(0x40000000, 16),
         "-entry",
         "entry point 0x40000002 is not word-aligned",
         exit_input},
        {"ResetAddressAtTheTop",
         {"-rstaddr", "0xfffff000"},
         at(0x40000000, 16),
         "-rstaddr",
         "0xfffff000 leaves no room for the image below the end of the 32-bit address space",
         exit_usage},
        // The stack given is never the advice.
        {"StackOverSection",
         {"-stack", "0x40002000"},
         at(0x40000000, 0x1000),
         "-stack",
         "segment at 0x40000000 overlaps the boot loader's stack and data (0x40000fa0 to "
         "0x40002000); the stack top must leave room for them above the application",
         exit_input},
        {"RamTopStackOverSection",
         {"-ramsize", "8"},
         at(0x40000000, 0x1000),
         "-ramsize",
         "segment at 0x40000000 overlaps the boot loader's stack and data (0x40000fa0 to "
         "0x40002000); give -stack, or a larger RAM than -ramsize describes",
         exit_input},
        // The loader's stack and data must lie in RAM, a given -stack's too.
        {"StackAboveRam",
         {"-stack", "0x50000000"},
         at(0x40000000, 16),
         "-stack",
         "the boot loader's stack and data (0x4fffefa0 to 0x50000000, below the stack top "
         "0x50000000) lie outside the ORVA3 RAM (0x40000000 to 0x40200000: the default -ramsize "
         "of 2048 kB)",
         exit_usage},
        {"StackBelowRam",
         {"-stack", "0x30000000"},
         at(0x40000000, 16),
         "-stack",
         "the boot loader's stack and data (0x2fffefa0 to 0x30000000, below the stack top "
         "0x30000000) lie outside the ORVA3 RAM (0x40000000 to 0x40200000: the default -ramsize "
         "of 2048 kB)",
         exit_usage},
        {"StackAtRamStart",
         {"-stack", "0x40000100"},
         at(0x40000000, 16),
         "-stack",
         "the boot loader's stack and data (0x3ffff0a0 to 0x40000100, below the stack top "
         "0x40000100) lie outside the ORVA3 RAM (0x40000000 to 0x40200000: the default -ramsize "
         "of 2048 kB)",
         exit_usage},
        // The range decoder's state lies with the loader's data.
        {"StackClearOfSection", {"-stack", "0x40006000"}, at(0x40000000, 0x1000), "", "", 0},
        {"MaxcompStateOverSection",
         {"-maxcomp", "-stack", "0x40006000"},
         at(0x40000000, 0x1000),
         "-stack",
         "segment at 0x40000000 overlaps the boot loader's stack and data (0x40000134 to "
         "0x40006000); the stack top must leave room for them above the application",
         exit_input},
    };
    for (const Case &c : cases) {
        // The steps of plan_for are repeated here because this test needs a compressor of its own.
        Options options;
        Failure failure;
        // A command line that does not parse ends the whole test, so the cases after it are not
        // run.
        ASSERT_TRUE(parse_options(c.args, &options, &failure)) << c.name;
        std::vector<ElfFile> files = {elf_of(c.file)};
        int compressions = 0;
        // Counts the calls and passes them on to fake_compress. The counter is captured by
        // reference and starts again at 0 for each case.
        const Compressor counting = [&](const ElfSegment &s, std::vector<uint8_t> *stream,
                                        std::string *error) {
            ++compressions;
            return fake_compress(s, stream, error);
        };
        ImagePlan plan;
        const bool ok = make_plan(options, {"dir/app0.elf"}, files, counting, &plan, &failure);
        // Acceptance is told by the code and not by the culprit: a refusal caused by a default
        // size has an empty culprit too, since no option was given that could be blamed.
        if (c.code == 0) {
            EXPECT_TRUE(ok) << c.name << ": " << failure.culprit << ": " << failure.what;
            continue;
        }
        EXPECT_FALSE(ok) << c.name;
        EXPECT_EQ(failure.culprit, c.culprit) << c.name;
        EXPECT_EQ(failure.what, c.what) << c.name;
        EXPECT_EQ(failure.exit_code, c.code) << c.name;
        // Shows that the refusal was worked out from sizes and addresses alone, before time was
        // spent on compressing.
        EXPECT_EQ(compressions, 0) << c.name << " was found only after compressing";
    }
}

TEST(ImagePlan, CompressedImageOverThePromIsRefusedBeforeLinking)
{
    ElfBuilder b;
    // Stored plain, 64 bytes would fit easily, so the image can be refused only for the size of
    // its compressed stream.
    b.segment(0x40000000, std::vector<uint8_t>(64, 1));
    Options options;
    Failure failure;
    ASSERT_TRUE(parse_options({"-romsize", "16"}, &options, &failure));
    // Returns far more than it was given: 4096 bytes of start-up code and 12289 of stream make
    // 16385, one byte more than 16 kB. The stream is counted as it is, without the padding to
    // words that plain sections get.
    const Compressor bulky = [](const ElfSegment &, std::vector<uint8_t> *stream, std::string *) {
        stream->assign(12289, 0);
        return true;
    };
    ImagePlan plan;
    EXPECT_FALSE(make_plan(options, {"app.elf"}, {elf_of(b)}, bulky, &plan, &failure));
    EXPECT_EQ(failure.culprit, "-romsize");
    // The message speaks of the image without "stored plain", which tells this check, made on the
    // real streams, from the one made before compression.
    EXPECT_EQ(failure.what, "the image (16385 bytes from 0x00000000 to 0x00004001) does not fit "
                            "the -romsize PROM of 16 kB (0x00000000 to 0x00004000)");
}

TEST(ImagePlan, DebugUnitAndControllerWords)
{
    const Planned p = plan_for({"-dsubreak", "-dsustart", "0x90100000", "-dsubaud", "38400",
                                "-ddrfreq", "200", "-ddr2spa_cfg3", "0x12345678", "-spimeas"},
                               {app()});
    ASSERT_TRUE(p.ok) << p.failure.what;
    EXPECT_TRUE(p.plan.dsu);
    EXPECT_EQ(p.plan.dsu_base, 0x90100000u);
    // The bit added to 0xcf is 0x20, which gives 0xef.
    EXPECT_EQ(p.plan.dsu_control, 0xefu) << "0xcf with the BZ bit";
    EXPECT_TRUE(p.plan.dsu_uart_baud);
    EXPECT_EQ(p.plan.dsu_uart, 0x80000700u);
    // The same rule as for the console: 50 MHz / (8 * 38400) = 162.8, rounded to 163, less one.
    EXPECT_EQ(p.plan.dsu_uart_scaler, 162u);
    EXPECT_TRUE(p.plan.spimeas);
    EXPECT_TRUE(p.plan.ddr);
    // 200 MHz: 70 ns count clamped to 7, high-clock flags, reload 1558.
    EXPECT_EQ(p.plan.ddr_cfg1, 0xfda08616u);
    // A word given on the command line replaces the computed one as a whole, while the word before
    // it still follows -ddrfreq.
    EXPECT_EQ(p.plan.ddr2_cfg3, 0x12345678u) << "typed words win";
    EXPECT_TRUE(p.plan.warnings.empty());

    // The same application without options: the debug unit, its UART rate and the SPI option stay
    // off unless asked for, but the DDR words are still prepared.
    const Planned quiet = plan_for({}, {app()});
    ASSERT_TRUE(quiet.ok);
    EXPECT_FALSE(quiet.plan.dsu);
    EXPECT_FALSE(quiet.plan.dsu_uart_baud);
    EXPECT_FALSE(quiet.plan.spimeas);
    EXPECT_TRUE(quiet.plan.ddr) << "found controllers get the default words";
    EXPECT_EQ(quiet.plan.ddr_cfg1, 0xa1a082bcu);
}

TEST(ImagePlan, ScanOnlyDevicesWithoutTheScanAreSaid)
{
    // Both options leave out the scan that finds the controllers, so both must give the same two
    // warnings in the same order.
    for (const char *off : {"-nopnp", "-noinit"}) {
        // Two DDR options are given but one DDR warning is expected, and it names -ddrbanks. The
        // options are dropped with a warning and the plan still succeeds.
        const Planned p = plan_for({off, "-spimeas", "-ddrcol", "2048", "-ddrbanks", "2"}, {app()});
        ASSERT_TRUE(p.ok) << p.failure.what;
        EXPECT_FALSE(p.plan.spimeas);
        EXPECT_FALSE(p.plan.ddr);
        // With -noinit nothing sets the PROM's size: a third warning says so.
        ASSERT_EQ(p.plan.warnings.size(), std::string(off) == "-noinit" ? 3u : 2u) << off;
        // Reached only when the number of warnings was right, so the indexes here and below stay
        // within the list.
        EXPECT_EQ(p.plan.warnings[0], "-spimeas: no SPI memory controller is set up without the "
                                      "plug-and-play scan (-nopnp, -noinit)");
        EXPECT_EQ(p.plan.warnings[1], "-ddrbanks: no DDR controller is set up without the "
                                      "plug-and-play scan (-nopnp, -noinit)");
    }
}

TEST(ImagePlan, DescribedDdrHoldsTheStackWithoutSramOrSdram)
{
    const Planned ddr = plan_for({"-nosram", "-ddrram", "32", "-ddrbanks", "2"}, {app()});
    ASSERT_TRUE(ddr.ok) << ddr.failure.what;
    // Two banks of 32 MB make 64 MB, or 0x04000000, counted from 0x40000000 because neither SRAM
    // nor SDRAM takes up that address.
    EXPECT_EQ(ddr.plan.stack_top, 0x44000000u);
    EXPECT_NE(ddr.plan.configmsg.find(", DDR 64 MB, stack 0x44000000"), std::string::npos)
        << ddr.plan.configmsg;
    const Planned sdram = plan_for({"-nosram", "-sdram", "16", "-ddrram", "32"}, {app()});
    ASSERT_TRUE(sdram.ok) << sdram.failure.what;
    // 16 MB of SDRAM end at 0x41000000. The described DDR has no part in placing the stack once
    // there is SDRAM.
    EXPECT_EQ(sdram.plan.stack_top, 0x41000000u) << "SDRAM comes first";
    // Zero banks describe no DDR memory, so there is again no place for the stack, and the option
    // that took the SRAM away is blamed.
    const Planned none = plan_for({"-nosram", "-ddrbanks", "0"}, {app()});
    EXPECT_FALSE(none.ok);
    EXPECT_EQ(none.failure.culprit, "-nosram");
}

} // namespace

// A segment too small for Decode to pay is stored as it is, padded to whole
// words for the loader's copy; the others stay compressed.
TEST(ImagePlan, SegmentsTooSmallForDecodeAreStoredAsTheyAre)
{
    // This test uses the real compress_segment, as the choice between stream and plain copy
    // depends on true stream sizes. No entry is set, so the builder's default has to lie within
    // the contents of a segment, or the plan would be refused.
    ElfBuilder b;
    b.segment(0x40000000, std::vector<uint8_t>(4096, 0x5a));
    b.segment(0x40002000, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13});
    b.segment(0x40003001, {9, 8, 7, 6, 5});
    Options options;
    Failure failure;
    ASSERT_TRUE(parse_options({}, &options, &failure));
    ImagePlan plan;
    ASSERT_TRUE(make_plan(options, {"app.elf"}, {elf_of(b)}, compress_segment, &plan, &failure))
        << failure.culprit << ": " << failure.what;
    ASSERT_EQ(plan.sections.size(), 3u);
    EXPECT_TRUE(plan.sections[0].compressed);
    // 4096 equal bytes shrink to less than 100, so decoding clearly pays here.
    EXPECT_LT(plan.sections[0].stored.size(), 100u);
    EXPECT_FALSE(plan.sections[1].compressed);
    // Thirteen bytes are padded with three zeros to 16, four whole words.
    EXPECT_EQ(plan.sections[1].stored,
              std::vector<uint8_t>({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 0, 0, 0}));
    // Not word-aligned: the loader could not copy it, so it stays a stream.
    EXPECT_TRUE(plan.sections[2].compressed);
    // The stream is more than five times as long as the 5 bytes it holds. Size would speak for a
    // plain copy, but the odd address 0x40003001 rules that out, so alignment has to be considered
    // before size.
    EXPECT_GE(plan.sections[2].stored.size(), 28u);
}
