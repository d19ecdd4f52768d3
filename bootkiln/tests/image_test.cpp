// SPDX-License-Identifier: Apache-2.0 WITH LLVM-exception
// Runs the real bootkiln on real SPARC executables and reads the images back.

#include "bootkilnrun.h"
#include "compressor.h"
#include "decode.h"
#include "elfbuilder.h"
#include "elffile.h"
#include "image_loader.h"
#include "kilnplan.h"
#include "kilnversion.h"
#include "orva_system.h"
#include "simulator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <csignal>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <map>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{

// A scratch folder per test, the generator's working folder.
class ImageTest : public testing::Test
{
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/bootkiln-test-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
    }
    void TearDown() override
    {
        const std::string command = "rm -rf '" + dir + "'";
        EXPECT_EQ(std::system(command.c_str()), 0);
    }

    // bootkiln with these options on the demo application.
    Result run_demo(std::vector<std::string> args)
    {
        args.push_back(DEMO_APP);
        return run(args);
    }

    Result run(std::vector<std::string> args) { return run_bootkiln(dir, std::move(args)); }

    ElfFile read(const std::string &name)
    {
        ElfFile elf;
        std::string error;
        EXPECT_TRUE(read_elf_file(dir + "/" + name, &elf, &error)) << error;
        return elf;
    }

    std::string dir;
};

uint32_t word_at(const ElfFile &elf, uint32_t addr)
{
    std::vector<uint8_t> b;
    EXPECT_TRUE(elf.read(addr, 4, &b)) << std::hex << addr;
    if (b.size() != 4)
        return 0;
    return uint32_t(b[0]) << 24 | uint32_t(b[1]) << 16 | uint32_t(b[2]) << 8 | b[3];
}

uint32_t symbol(const ElfFile &elf, const std::string &name)
{
    auto it = elf.symbols.find(name);
    EXPECT_NE(it, elf.symbols.end()) << name;
    return it == elf.symbols.end() ? 0 : it->second;
}

struct Entry {
    uint32_t paddr, raddr, len, comp;
    std::string name;
};

std::vector<Entry> section_table(const ElfFile &image)
{
    std::vector<Entry> table;
    for (uint32_t at = symbol(image, "sections");; at += 32) {
        Entry e{word_at(image, at), word_at(image, at + 4), word_at(image, at + 8),
                word_at(image, at + 12), ""};
        if (e.paddr == 0 && e.raddr == 0)
            return table;
        std::vector<uint8_t> name;
        EXPECT_TRUE(image.read(at + 16, 16, &name));
        EXPECT_EQ(name.back(), 0) << "name ends within its 16 bytes";
        e.name = reinterpret_cast<const char *>(name.data());
        table.push_back(e);
        if (table.size() > 64) {
            ADD_FAILURE() << "section table has no end";
            return table;
        }
    }
}

// Whether bootkiln stores `seg` as a stream when it compresses: not where
// the segment is too small for Decode to pay.
bool stored_as_stream(const ElfSegment &seg)
{
    std::vector<uint8_t> stream;
    std::string error;
    return compress_segment(seg, &stream, &error) && !stream.empty();
}

// Every section of `image` holds, once placed, exactly the contents of the
// matching segment of `app`: compressed ones decode with the host build of
// Decode into a buffer of exactly the segment's size.
void expect_sections_hold(const ElfFile &image, const ElfFile &app, bool compressed)
{
    const std::vector<Entry> table = section_table(image);
    ASSERT_EQ(table.size(), app.segments.size());
    for (size_t i = 0; i < table.size(); ++i) {
        const ElfSegment &seg = app.segments[i];
        const Entry &e = table[i];
        SCOPED_TRACE("section " + e.name);
        EXPECT_EQ(e.paddr, seg.paddr);
        EXPECT_EQ(e.comp != 0, compressed && stored_as_stream(seg));
        EXPECT_EQ(e.raddr % 4, 0u);
        std::vector<uint8_t> placed(seg.bytes.size());
        if (e.comp) {
            // The stream may run to the end of the image's PROM contents.
            const ElfSegment &prom = image.segments[0];
            ASSERT_GE(e.raddr, prom.paddr);
            const uint32_t room = uint32_t(prom.paddr + prom.bytes.size() - e.raddr);
            std::vector<uint8_t> stream;
            ASSERT_TRUE(image.read(e.raddr, room, &stream));
            EXPECT_EQ(
                kiln_decode_bounded(stream.data(), stream.size(), placed.data(), placed.size()),
                KILN_DECODE_OK);
        } else {
            const uint32_t words = (e.len >> 2) + 1;
            EXPECT_EQ(words, (seg.bytes.size() + 3) / 4);
            std::vector<uint8_t> stored;
            ASSERT_TRUE(image.read(e.raddr, words * 4, &stored));
            EXPECT_TRUE(std::all_of(stored.begin() + seg.bytes.size(), stored.end(), [](uint8_t b) {
                return b == 0;
            })) << "padding of the last word is zero, like the zero-fill it covers";
            stored.resize(seg.bytes.size());
            placed = stored;
        }
        EXPECT_EQ(placed, seg.bytes);
    }
}

// The target of a "ba" at `at`, or 0 when the word is no such branch.
uint32_t branch_target(const ElfFile &image, uint32_t at)
{
    const uint32_t w = word_at(image, at);
    if ((w & 0xffc00000) != 0x10800000)
        return 0;
    int32_t disp = int32_t(w << 10) >> 10;
    return at + uint32_t(disp) * 4;
}

TEST_F(ImageTest, DefaultImageReadsBack)
{
    const Result r = run({"-orva3", "-ramsize", "2048", FIXTURE_APP});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    const ElfFile image = read("prom.out");
    ElfFile app;
    std::string error;
    ASSERT_TRUE(read_elf_file(FIXTURE_APP, &app, &error)) << error;

    expect_sections_hold(image, app, true);
    EXPECT_EQ(word_at(image, symbol(image, "_entry")), app.entry);
    EXPECT_EQ(word_at(image, symbol(image, "bmsg")), 1u);
    EXPECT_EQ(word_at(image, symbol(image, "freq")), 50000000u);
    EXPECT_EQ(word_at(image, symbol(image, "_mp")), 0u);
    EXPECT_EQ(word_at(image, symbol(image, "_iserc32")), 0u);
    EXPECT_EQ(word_at(image, symbol(image, "_agga4")), 0u);
    EXPECT_EQ(symbol(image, "ERC32_MEC"), 0x01f80000u);
    std::vector<uint8_t> name;
    ASSERT_TRUE(image.read(symbol(image, "filename"), 16, &name));
    EXPECT_EQ(std::string(name.begin(), name.end()), std::string("fixture-app.elf\0", 16));
    for (const char *s :
         {"configmsg", "_uaddr", "_prom_mp", "_prom_getpsr", "Decode", "main", "putsx", "amba_init",
          "amba_find_apbslv_addr", "sprintf", "strcpy", "memset"})
        symbol(image, s);

    // Trap table at 0: reset goes to the start-up code, the window traps
    // to their handlers, the rest to the stop.
    EXPECT_EQ(symbol(image, "_prom_traps"), 0u);
    const uint32_t hi = word_at(image, 0), lo = word_at(image, 4);
    EXPECT_EQ((hi & 0xffc00000) | 0, 0x03000000u) << "sethi %hi(...), %g1";
    EXPECT_EQ((hi << 10) | (lo & 0x3ff), symbol(image, "_prom_reset"));
    EXPECT_EQ(branch_target(image, 5 * 16), symbol(image, "_prom_window_overflow"));
    EXPECT_EQ(branch_target(image, 6 * 16), symbol(image, "_prom_window_underflow"));
    EXPECT_EQ(branch_target(image, 0x83 * 16), symbol(image, "_prom_flush_windows"));
    for (uint32_t tt : {1u, 2u, 4u, 7u, 0x11u, 0x80u, 0x82u, 0xffu})
        EXPECT_EQ(branch_target(image, tt * 16), symbol(image, "_prom_bad_trap")) << tt;

    // The boot code's data ends at the top of the 2 MB of RAM, the stack
    // pointer lies below it with room for a frame.
    EXPECT_EQ(symbol(image, "_prom_bss_end"), 0x40200000u);
    EXPECT_LE(symbol(image, "_prom_stack") + 96, symbol(image, "_prom_data_start"));
    EXPECT_EQ(symbol(image, "_prom_stack") % 8, 0u);
}

TEST_F(ImageTest, OptionVariantsReadBack)
{
    const Result r = run({"-nocomp", "-nomsg", "-entry", "0x40000010", "-stack", "0x40100000",
                          "-rstaddr", "0x10000", "-o", "variant.prom", "--binary", "variant.bin",
                          "--srec", "variant.srec", "-dump", FIXTURE_APP});
    ASSERT_EQ(r.status, 0) << r.err;
    const ElfFile image = read("variant.prom");
    ElfFile app;
    std::string error;
    ASSERT_TRUE(read_elf_file(FIXTURE_APP, &app, &error)) << error;

    expect_sections_hold(image, app, false);
    EXPECT_EQ(word_at(image, symbol(image, "_entry")), 0x40000010u);
    EXPECT_EQ(word_at(image, symbol(image, "bmsg")), 0u);
    EXPECT_EQ(symbol(image, "_prom_traps"), 0x10000u);
    EXPECT_EQ(symbol(image, "_prom_bss_end"), 0x40100000u);

    // The raw binary is the PROM contents from the reset address on.
    const std::string binary = slurp(dir + "/variant.bin");
    const ElfSegment &prom = image.segments[0];
    ASSERT_EQ(prom.paddr, 0x10000u);
    ASSERT_GE(binary.size(), prom.bytes.size());
    EXPECT_EQ(std::vector<uint8_t>(binary.begin(), binary.begin() + prom.bytes.size()), prom.bytes);
    EXPECT_EQ(slurp(dir + "/variant.srec").substr(0, 2), "S0");
    // The dump stands alone: the plan's words and the stored bytes written out.
    const std::string dump = slurp(dir + "/dump.s");
    EXPECT_NE(dump.find("_prom_plan:"), std::string::npos);
    EXPECT_EQ(dump.find(".incbin"), std::string::npos);
    EXPECT_NE(dump.find(".byte "), std::string::npos);
    EXPECT_FALSE(std::ifstream(dir + "/prom.out").good()) << "-o names the only ELF output";
}

TEST_F(ImageTest, DemoApplicationBuilds)
{
    const Result r = run({"-v", DEMO_APP});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("compressed to"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("-gcc "), std::string::npos) << "-v shows the commands: " << r.out;
    ElfFile app;
    std::string error;
    ASSERT_TRUE(read_elf_file(DEMO_APP, &app, &error)) << error;
    expect_sections_hold(read("prom.out"), app, true);
}

TEST_F(ImageTest, BadInputLeavesTheOutputUntouched)
{
    const std::string before = "an image built earlier";
    std::vector<uint8_t> fixture;
    {
        const std::string app = slurp(FIXTURE_APP);
        fixture.assign(app.begin(), app.end());
    }
    auto variant = [&](const std::string &name, auto damage) {
        std::vector<uint8_t> bytes = fixture;
        damage(bytes);
        spill(dir + "/" + name, std::string(bytes.begin(), bytes.end()));
        return name;
    };
    const std::string truncated = variant("truncated.elf", [](auto &b) { b.resize(b.size() / 2); });
    const std::string little = variant("little.elf", [](auto &b) { b[5] = 1; });
    const std::string wrong = variant("wrong.elf", [](auto &b) { b[19] = 3; });
    const std::string no_entry =
        variant("entry0.elf", [](auto &b) { b[24] = b[25] = b[26] = b[27] = 0; });
    spill(dir + "/text.elf", "not an executable\n");
    ASSERT_EQ(mkdir((dir + "/folder.elf").c_str(), 0700), 0);
    {
        // 2 GiB that take no room on disk.
        const int fd = open((dir + "/sparse.elf").c_str(), O_WRONLY | O_CREAT, 0600);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(write(fd, fixture.data(), 64), 64);
        ASSERT_EQ(ftruncate(fd, off_t(2) << 30), 0);
        close(fd);
    }
    ASSERT_EQ(symlink(FIXTURE_APP, (dir + "/again.elf").c_str()), 0);
    // ERC32 applications of 124 kB and 512 kB, stored plain.
    for (const auto &[name, size] : {std::pair<const char *, size_t>{"erc32-124k.elf", 124 << 10},
                                     {"erc32-512k.elf", 512 << 10}}) {
        ElfBuilder b;
        b.entry = 0x02000000;
        b.segment(0x02000000, std::vector<uint8_t>(size, 0x5a));
        const std::vector<uint8_t> bytes = b.bytes();
        spill(dir + "/" + name, std::string(bytes.begin(), bytes.end()));
    }

    struct Case {
        std::vector<std::string> args;
        int status;
        std::string err;
    };
    const Case cases[] = {
        {{"-bogus", FIXTURE_APP}, 1, "bootkiln: error: -bogus: unknown option (see --help)\n"},
        {{"-freq", "5O", FIXTURE_APP}, 1, "bootkiln: error: -freq: '5O' is not a decimal number\n"},
        {{"missing.elf"},
         2,
         "bootkiln: error: missing.elf: cannot read: No such file or directory\n"},
        {{"text.elf"},
         2,
         "bootkiln: error: text.elf: not an ELF file (only 32-bit big-endian SPARC ELF "
         "executables are supported)\n"},
        {{truncated},
         2,
         "bootkiln: error: truncated.elf: section header table lies outside the file\n"},
        {{little},
         2,
         "bootkiln: error: little.elf: little-endian ELF file (not supported; SPARC is "
         "big-endian)\n"},
        {{wrong},
         2,
         "bootkiln: error: wrong.elf: not a SPARC executable (machine 3, not supported)\n"},
        {{FIXTURE_APP, FIXTURE_APP},
         2,
         std::string("bootkiln: error: ") + FIXTURE_APP + ": input file given twice\n"},
        {{FIXTURE_APP, "again.elf"},
         2,
         std::string("bootkiln: error: again.elf: the same input file as ") + FIXTURE_APP +
             ", given twice\n"},
        {{"folder.elf"}, 2, "bootkiln: error: folder.elf: is a folder, not a regular file\n"},
        {{"/dev/zero"},
         2,
         "bootkiln: error: /dev/zero: is a character device, not a regular file\n"},
        {{"sparse.elf"},
         2,
         "bootkiln: error: sparse.elf: is 2147483648 bytes long, more than any image can hold "
         "(at most 1024 MiB)\n"},
        {{no_entry},
         2,
         "bootkiln: error: entry0.elf: entry point 0x00000000 lies outside the contents of "
         "every loaded segment; give -entry\n"},
        {{"-erc32", FIXTURE_APP},
         2,
         std::string("bootkiln: error: -erc32: ") + FIXTURE_APP + ": segment 0x40000000 to 0x400"},
        // Found only once linked: the start-up code takes more than the 4 kB
        // that the checks before compression count on.
        {{"-romsize", "16", "-rstaddr", "0x1000", FIXTURE_APP},
         2,
         "bootkiln: error: -romsize: the image ("},
        // On ERC32 too the whole image counts, not only its sections: with
        // its start-up code this one takes more than 128 kB.
        {{"-erc32", "-nocomp", "-romsize", "128", "erc32-124k.elf"},
         2,
         "bootkiln: error: -romsize: the image ("},
        // With the watchdog left running, a boot of about 22 million clocks
        // (every word fetched from an 8-bit PROM at 15 wait states) would
        // never reach the application.
        {{"-erc32", "-watchdog", "-nocomp", "-freq", "1", "-romws", "15", "-romsize", "1024",
          "erc32-512k.elf"},
         2,
         "bootkiln: error: -watchdog: the boot takes about "},
        {{"-rstaddr", "0xfffff000", FIXTURE_APP},
         1,
         "bootkiln: error: -rstaddr: 0xfffff000 leaves no room for the image below the end of "
         "the 32-bit address space\n"},
        {{"-o", "x", "--binary", FIXTURE_APP},
         1,
         "bootkiln: error: --binary: missing value <file>\n"},
        {{"-nocomp"}, 1, "bootkiln: error: no input files (see --help)\n"},
        // The message goes on with the range, which depends on the boot code's size.
        {{"-stack", "0x40020080", FIXTURE_APP},
         2,
         "bootkiln: error: -stack: segment at 0x40020000 overlaps the boot loader's stack and "
         "data (0x"},
        {{"-stack", "0x40", FIXTURE_APP},
         1,
         "bootkiln: error: -stack: the boot loader's stack and data (0x00000000 to 0x00000040, "
         "below the stack top 0x00000040) lie outside the ORVA3 RAM ("},
        {{"-stack", "0x2000", FIXTURE_APP},
         1,
         "bootkiln: error: -stack: the boot loader's stack and data (0x00000fa0 to 0x00002000, "
         "below the stack top 0x00002000) lie outside the ORVA3 RAM ("},
        {{"-rstaddr", "0x40000000", "-stack", "0x40200000", FIXTURE_APP},
         2,
         "bootkiln: error: -rstaddr: the image (0x40000000 to 0x"},
        {{"-orva2", "-erc32", FIXTURE_APP},
         1,
         "bootkiln: error: -erc32: conflicts with -orva2 (one target only)\n"},
        {{"-mpentry", "1", "0x40000000", FIXTURE_APP}, 1, "bootkiln: error: -mpentry: needs -mp\n"},
        {{"-mp", "-mpentry", "2", "0x40000000", "0x40001000", "-mpstack", "1", "0x40200000",
          FIXTURE_APP},
         1,
         "bootkiln: error: -mpstack: 1 addresses, but -mpentry has 2 (one per processor)\n"},
        {{"-mp", "-erc32", FIXTURE_APP},
         1,
         "bootkiln: error: -mp: multiprocessor start needs the ORVA3 interrupt controller\n"},
        {{"-mp", "-mpuart", "1", "0x80000100", FIXTURE_APP},
         1,
         "bootkiln: error: -mpuart: only possible with -nopnp\n"},
        {{"-bdinit", FIXTURE_APP},
         2,
         "bootkiln: error: bdinit.o: cannot read (-bdinit takes it from the current folder): "
         "No such file or directory\n"},
        {{"-ccprefix", "/nonexistent/sparc-elf", FIXTURE_APP},
         3,
         "bootkiln: error: -ccprefix: /nonexistent/sparc-elf-gcc not found\n"},
        {{"-o", "nodir/prom.out", FIXTURE_APP},
         4,
         "bootkiln: error: nodir/prom.out: cannot write: No such file or directory\n"},
    };
    for (const Case &c : cases) {
        std::vector<std::string> args = c.args;
        if (args[0] != "-o") {
            args.insert(args.begin(), "out.prom");
            args.insert(args.begin(), "-o");
        }
        spill(dir + "/out.prom", before);
        const Result r = run(args);
        EXPECT_EQ(r.status, c.status) << c.args[0];
        // The error, after any warning (an image at 0x40000000 has no
        // PROM to be checked against).
        const std::string err =
            r.err.rfind("bootkiln: warning: ", 0) == 0 ? r.err.substr(r.err.find('\n') + 1) : r.err;
        if (c.err.back() == '\n')
            EXPECT_EQ(err, c.err);
        else
            EXPECT_EQ(err.substr(0, c.err.size()), c.err);
        EXPECT_EQ(slurp(dir + "/out.prom"), before) << c.args[0];
    }
    // Nothing half-written is left behind either.
    const Result ls = [&] {
        Result l;
        const std::string command = "ls -A '" + dir + "' > '" + dir + "/.listing'";
        l.status = std::system(command.c_str());
        l.out = slurp(dir + "/.listing");
        return l;
    }();
    EXPECT_EQ(ls.out.find(".bootkiln-"), std::string::npos) << ls.out;
}

// Outputs that no file can replace are refused before any work, and a
// refused run touches no output.
TEST_F(ImageTest, OutputPathsAreCheckedFirst)
{
    ASSERT_EQ(mkdir((dir + "/folder").c_str(), 0700), 0);
    const std::string before = "an image built earlier";
    struct Case {
        std::vector<std::string> args;
        std::string err;
    };
    const Case cases[] = {
        {{"-o", "folder", "--binary", "out.bin", "--srec", "out.srec", "-dump"},
         "bootkiln: error: -o folder: is a folder; an output must be a regular file\n"},
        {{"-o", "out.prom", "--binary", "/dev/null"},
         "bootkiln: error: --binary /dev/null: is a character device; an output must be a "
         "regular file\n"},
        {{"-o", "out.prom", "--binary", "out.prom"},
         "bootkiln: error: --binary out.prom: names the same file as -o out.prom (each output "
         "needs its own file)\n"},
        {{"-o", "./sub/../out.bin", "--binary", "out.bin"},
         "bootkiln: error: --binary out.bin: names the same file as -o ./sub/../out.bin (each "
         "output needs its own file)\n"},
        {{"-o", "dump.s", "-dump"},
         "bootkiln: error: -dump dump.s: names the same file as -o dump.s (each output needs "
         "its own file)\n"},
        {{"-o", "./sub/../out.prom", "out.prom"},
         "bootkiln: error: -o ./sub/../out.prom: names the input file out.prom, which the image "
         "would overwrite\n"},
    };
    ASSERT_EQ(mkdir((dir + "/sub").c_str(), 0700), 0);
    for (const Case &c : cases) {
        for (const char *f : {"/out.prom", "/out.bin", "/out.srec", "/dump.s"})
            spill(dir + f, before);
        std::vector<std::string> args = c.args;
        args.push_back("missing.elf"); // refused before any input is read
        const Result r = run(args);
        EXPECT_EQ(r.status, 1) << c.args[1];
        EXPECT_EQ(r.err, c.err);
        for (const char *f : {"/out.prom", "/out.bin", "/out.srec", "/dump.s"})
            EXPECT_EQ(slurp(dir + f), before) << f;
    }
    EXPECT_EQ(slurp("/dev/null"), "");
}

// Outputs are built in the work folder and copied into place: by the kernel
// where it can, through a buffer where the work folder lies on another file
// system (/dev/shm here, when it is one). Both give the same files: nothing
// of the work folder's random name may show in them.
TEST_F(ImageTest, OutputsArriveWhicheverWayTheyAreCopied)
{
    struct stat shm, here;
    if (stat("/dev/shm", &shm) != 0 || stat(dir.c_str(), &here) != 0 || shm.st_dev == here.st_dev)
        GTEST_SKIP() << "no second file system for the work folder";
    const std::vector<std::string> args = {"--binary", "out.bin", "--srec", "out.srec", DEMO_APP};
    std::vector<std::string> same = {"-o", "same.prom"}, other = {"-o", "other.prom"};
    same.insert(same.end(), args.begin(), args.end());
    ASSERT_EQ(run(same).status, 0);
    const std::string bin = slurp(dir + "/out.bin"), srec = slurp(dir + "/out.srec");
    // The S0 header names the user's file, not one in the work folder.
    EXPECT_EQ(srec.substr(0, srec.find('\r')), "S00B00006F75742E73726563C1");
    const char *old = std::getenv("TMPDIR");
    const std::string saved = old ? old : "";
    setenv("TMPDIR", "/dev/shm", 1);
    other.insert(other.end(), args.begin(), args.end());
    const Result r = run(other);
    if (old)
        setenv("TMPDIR", saved.c_str(), 1);
    else
        unsetenv("TMPDIR");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(slurp(dir + "/other.prom"), slurp(dir + "/same.prom"));
    EXPECT_EQ(slurp(dir + "/out.bin"), bin);
    EXPECT_EQ(slurp(dir + "/out.srec"), srec);
}

// A file name with a newline in it cannot start a line of its own in what
// bootkiln prints, whether it wrote the file or could not read it.
TEST_F(ImageTest, NamesWithControlCharactersStayOnTheirLine)
{
    Result r = run({"-o", "out\nFAKE.prom", DEMO_APP});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out.rfind("bootkiln: wrote " + dir + "/out\\012FAKE.prom (", 0), 0u) << r.out;
    EXPECT_EQ(r.out.find("\nFAKE"), std::string::npos) << r.out;

    r = run({"no\nFAKE.elf"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "bootkiln: error: no\\012FAKE.elf: cannot read: No such file or directory\n");
}

// SIGTERM while a tool runs: the tool is stopped and the temporary files
// go with it.
TEST_F(ImageTest, InterruptedRunLeavesNoTemporaryFiles)
{
    const std::string tmp = dir + "/tmp";
    ASSERT_EQ(mkdir(tmp.c_str(), 0700), 0);
    spill(dir + "/slow-gcc", "#!/bin/sh\nexec sleep 30\n");
    ASSERT_EQ(chmod((dir + "/slow-gcc").c_str(), 0755), 0);
    spill(dir + "/out.prom", "earlier");
    const pid_t pid = fork();
    if (pid == 0) {
        if (chdir(dir.c_str()) != 0 || setenv("TMPDIR", tmp.c_str(), 1) != 0)
            _exit(126);
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        dup2(null, 2);
        execl(BOOTKILN_PROGRAM, BOOTKILN_PROGRAM, "-ccprefix", (dir + "/slow").c_str(), "-o",
              "out.prom", FIXTURE_APP, static_cast<char *>(nullptr));
        _exit(127);
    }
    // Wait until the work folder exists, the compiler runs inside.
    for (int i = 0; i < 200 && std::system(("ls -A '" + tmp + "' | grep -q .").c_str()) != 0; ++i)
        usleep(50000);
    usleep(200000);
    kill(pid, SIGTERM);
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
    EXPECT_NE(std::system(("ls -A '" + tmp + "' | grep -q .").c_str()), 0) << "left in " << tmp;
    EXPECT_NE(std::system(("ls -A '" + dir + "' | grep -q '^.bootkiln-'").c_str()), 0);
    EXPECT_EQ(slurp(dir + "/out.prom"), "earlier");
}

// A tool that runs out of disk in the work folder (and may remove what it
// wrote, so that the folder has room again) is an output problem: exit 4.
TEST_F(ImageTest, FullTemporaryFolderIsAnOutputProblem)
{
    spill(dir + "/full-gcc",
          "#!/bin/sh\necho 'ld: final link failed: No space left on device' >&2\n"
          "exit 1\n");
    ASSERT_EQ(chmod((dir + "/full-gcc").c_str(), 0755), 0);
    const Result r = run({"-ccprefix", dir + "/full", FIXTURE_APP});
    EXPECT_EQ(r.status, 4) << r.err;
    EXPECT_EQ(r.err.rfind("ld: final link failed: No space left on device\nbootkiln: error: ", 0),
              0u)
        << r.err;
    const std::string said = ": cannot write the intermediate files: no space left on the file "
                             "system\n";
    EXPECT_EQ(r.err.substr(r.err.size() - std::min(r.err.size(), said.size())), said);
}

// A copy of an executable whose sections carry the given names, in order,
// from section 1 on: a new name table at the end of the file.
std::string renamed_sections(const std::string &elf, const std::vector<std::string> &names)
{
    std::vector<uint8_t> d(elf.begin(), elf.end());
    auto get32 = [&](size_t at) {
        return uint32_t(d[at]) << 24 | uint32_t(d[at + 1]) << 16 | uint32_t(d[at + 2]) << 8 |
               d[at + 3];
    };
    auto get16 = [&](size_t at) { return uint32_t(d[at]) << 8 | d[at + 1]; };
    auto put32 = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            d[at + i] = uint8_t(v >> (24 - 8 * i));
    };
    const uint32_t shoff = get32(32), shentsize = get16(46), shnum = get16(48),
                   shstrndx = get16(50);
    std::string table(1, '\0');
    for (uint32_t i = 1; i < shnum; ++i) {
        const std::string name = i == shstrndx ? ".shstrtab" : names[(i - 1) % names.size()];
        put32(shoff + i * shentsize, uint32_t(table.size()));
        table += name + '\0';
    }
    put32(shoff + shstrndx * shentsize + 16, uint32_t(d.size()));
    put32(shoff + shstrndx * shentsize + 20, uint32_t(table.size()));
    return std::string(d.begin(), d.end()) + table;
}

// Section names that hold assembler and linker syntax become data, cut to
// the table's 15 characters or replaced; nothing of them is assembled.
TEST_F(ImageTest, SectionNamesAreOnlyData)
{
    const std::vector<std::string> names = {
        "\n.ascii \"PWN\"!",   ".incbin \"/etc/hostname\"", ".end",
        std::string(300, 'x'), "a\"b'c\\d;e!f/*g",          "\n} INCLUDE /etc/passwd"};
    // Every name in turn as the first segment's, the next as the second's.
    for (size_t first = 0; first < names.size(); ++first) {
        SCOPED_TRACE(first);
        std::vector<std::string> order(names.begin() + first, names.end());
        order.insert(order.end(), names.begin(), names.begin() + first);
        for (const auto &[app, options] :
             {std::pair<std::string, std::string>{FIXTURE_APP, "-nocomp"},
              std::pair<std::string, std::string>{ROM_DEMO_APP, "-ecos"}}) {
            spill(dir + "/named.elf", renamed_sections(slurp(app), order));
            const Result r = run({options, "-dump", "named.elf"});
            ASSERT_EQ(r.status, 0) << r.err;
            const ElfFile image = read("prom.out");
            ElfFile named;
            std::string error;
            ASSERT_TRUE(read_elf_file(dir + "/named.elf", &named, &error)) << error;
            if (options == "-nocomp")
                expect_sections_hold(image, named, false);
            const std::vector<Entry> table = section_table(image);
            for (size_t i = 0; i < table.size(); ++i) {
                const std::string &given = named.segments[i + (options == "-ecos")].name;
                const bool printable =
                    std::all_of(given.begin(), given.end(), [](char c) { return c >= 0x20; });
                EXPECT_EQ(table[i].name,
                          printable ? given.substr(0, 15) : "segment" + std::to_string(i));
            }
            std::string prom;
            for (const ElfSegment &s : image.segments)
                prom.append(s.bytes.begin(), s.bytes.end());
            EXPECT_EQ(prom.find("PWN"), std::string::npos);
            const std::string host = slurp("/etc/hostname");
            if (host.size() > 6) {
                EXPECT_EQ(prom.find(host), std::string::npos);
            }
            // The dump holds no name either: only numbers and our own labels.
            const std::string dump = slurp(dir + "/dump.s");
            EXPECT_EQ(dump.find("PWN"), std::string::npos);
            EXPECT_EQ(dump.find("/etc/"), std::string::npos);
            EXPECT_EQ(dump.find("xxxx"), std::string::npos);
        }
    }
}

// Each image carries the one Decode its sections need: the range decoder
// and its state only with -maxcomp, which stores every compressed section
// range-coded; the report names the level.
TEST_F(ImageTest, MaxcompImagesCarryTheRangeDecoderAndOnlyThey)
{
    for (const bool max : {false, true}) {
        SCOPED_TRACE(max ? "-maxcomp" : "default");
        std::vector<std::string> args = {FIXTURE_APP};
        if (max)
            args.insert(args.begin(), "-maxcomp");
        const Result r = run(args);
        ASSERT_EQ(r.status, 0) << r.err;
        ElfFile image;
        std::string error;
        ASSERT_TRUE(read_elf_file(dir + "/prom.out", &image, &error)) << error;
        EXPECT_EQ(image.symbols.count("kiln_lz_decode"), max ? 1u : 0u);
        EXPECT_EQ(image.symbols.count("Decode"), 1u);
        EXPECT_EQ(r.out.find("range-coded)") != std::string::npos, max) << r.out;
    }
}

// The first line a command prints.
std::string first_line_of(const std::string &command)
{
    std::string line;
    if (std::FILE *pipe = popen(command.c_str(), "r")) {
        char buf[512];
        if (std::fgets(buf, sizeof buf, pipe))
            line = buf;
        pclose(pipe);
    }
    return line.substr(0, line.find('\n'));
}

TEST_F(ImageTest, HelpAndVersion)
{
    const Result help = run({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.out.rfind("Usage: bootkiln [options] [--] input_files...\n", 0), 0u);
    EXPECT_NE(help.out.find("  -nocomp"), std::string::npos);
    EXPECT_NE(help.out.find("Exit status:"), std::string::npos);

    // What was built, what an image would be made with, and from where.
    const std::string prefix = std::string(SPARC_CC).substr(0, std::strlen(SPARC_CC) - 4);
    char objects[PATH_MAX];
    ASSERT_NE(realpath(KILN_TARGET_DIR, objects), nullptr);
    const Result version = run({"-ccprefix", prefix, "--version"});
    EXPECT_EQ(version.status, 0);
    const std::string built =
        std::string("bootkiln ") + KILN_VERSION + "\nbuild: " + kiln_build_version() + "\n";
    EXPECT_EQ(version.out.rfind(built + "SPARC compiler: " + SPARC_CC + "\n  " +
                                    first_line_of(std::string(SPARC_CC) + " --version") +
                                    "\nSPARC linker: ",
                                0),
              0u)
        << version.out;
    EXPECT_NE(version.out.find("\n  " + first_line_of(std::string(SPARC_LD) + " --version") +
                               "\ntarget objects: " + objects + "\n"),
              std::string::npos)
        << version.out;

    // No toolchain is an answer, not a failure.
    const Result none = run({"-ccprefix", "/nonexistent/sparc", "--version"});
    EXPECT_EQ(none.status, 0);
    EXPECT_EQ(none.out, built +
                            "SPARC compiler: none: -ccprefix: /nonexistent/sparc-gcc not found\n"
                            "target objects: " +
                            objects + "\n");

    // An image records the build and the linker that --version names, so a
    // PROM read back tells which bootkiln and which linker made it.
    ASSERT_EQ(run({"-ccprefix", prefix, FIXTURE_APP}).status, 0);
    const std::string json = run({"--info", "--json", "prom.out"}).out;
    const std::string made_by = "\"made_by\": {\"generator\": \"bootkiln " +
                                kiln_version_text() + "\", \"linker\": \"" +
                                first_line_of(std::string(SPARC_LD) + " --version") + "\"}";
    EXPECT_NE(json.find(made_by), std::string::npos) << made_by << "\n" << json;
}

} // namespace

namespace
{

// Boots an image on the simulated board from its reset address and
// returns what it showed.
struct Boot {
    std::string stop;
    std::string console;
    uint64_t overflows = 0;
    uint64_t underflows = 0;
    uint64_t flushes = 0;
    std::map<uint32_t, uint32_t> registers;
};

// 2 MiB of RAM that starts out dirty, reset at 0, and plug-and-play
// records that put the timer and the interrupt controller away from their
// default addresses, so that a boot shows the loader found them there.
bootsim::BoardConfig board()
{
    bootsim::BoardConfig config;
    config.ram_size = 2 * 1024 * 1024;
    config.ram_fill = 0xa5;
    config.reset_address = 0;
    config.timer_base = 0x80000600;
    config.irqctrl_base = 0x80000500;
    return config;
}

// The same board without the records, its devices at their default
// addresses.
bootsim::BoardConfig board_without_records()
{
    bootsim::BoardConfig config = board();
    config.plug_and_play = false;
    config.timer_base = bootsim::BoardConfig().timer_base;
    config.irqctrl_base = bootsim::BoardConfig().irqctrl_base;
    return config;
}

// Places the image on the board; false after reporting the failure.
bool load(bootsim::Simulator &sim, const std::string &path)
{
    std::vector<uint8_t> file;
    std::string error;
    if (!bootsim::read_file(path, &file, &error) || !sim.load(file, &error)) {
        ADD_FAILURE() << path << ": " << error;
        return false;
    }
    return true;
}

// Runs until the processor spins on a branch to itself, loses console
// output, stops in error mode or `limit` instructions have run, and says
// why it stopped.
std::string run_board(bootsim::Simulator &sim, uint64_t limit)
{
    sim.set_stop_on_spin(true);
    sim.set_stop_on_lost_output(true);
    const bootsim::StopReason reason = sim.run(limit, "");
    const char *what = nullptr;
    switch (reason) {
    case bootsim::StopReason::spin:
        what = "spin at 0x%08x";
        break;
    case bootsim::StopReason::lost_output:
        what = "UART data written with the transmitter off at pc 0x%08x";
        break;
    case bootsim::StopReason::instruction_limit:
        what = "instruction limit reached at pc 0x%08x";
        break;
    default:
        return sim.stop_message(reason);
    }
    char text[96];
    std::snprintf(text, sizeof text, what, sim.stop_pc());
    return text;
}

Boot boot(const std::string &path, const bootsim::BoardConfig &config)
{
    Boot b;
    bootsim::Simulator sim(config);
    if (!load(sim, path))
        return b;
    b.stop = run_board(sim, 50000000);
    b.console = sim.console();
    b.overflows = sim.cpu().trap_count(bootsim::trap::window_overflow);
    b.underflows = sim.cpu().trap_count(bootsim::trap::window_underflow);
    b.flushes = sim.cpu().trap_count(bootsim::trap::software_base + 3);
    b.registers = sim.system().register_writes();
    return b;
}

// The device registers a boot wrote: each of `written` with its value, none
// of `untouched`.
void expect_registers(const std::map<uint32_t, uint32_t> &registers,
                      const std::map<uint32_t, uint32_t> &written,
                      const std::vector<uint32_t> &untouched)
{
    for (const auto &[addr, value] : written) {
        auto it = registers.find(addr);
        if (it == registers.end()) {
            ADD_FAILURE() << "nothing written at 0x" << std::hex << addr;
            continue;
        }
        EXPECT_EQ(it->second, value) << std::hex << addr;
    }
    for (uint32_t addr : untouched)
        EXPECT_EQ(registers.count(addr), 0u) << std::hex << addr;
}

const char banner[] = "\n\n\r  BOOTKILN boot loader v";
const char greeting[] = "\n\rHello from the Boot Kiln demo, started at 0x40000000\n\r"
                        "Recursion through 64 frames: 0x00000821 (right)\n\rIdling.\n\r";

TEST_F(ImageTest, DemoBootsFromReset)
{
    const Result r = run({"-orva3", "-ramsize", "2048", DEMO_APP});
    ASSERT_EQ(r.status, 0) << r.err;
    const Boot b = boot(dir + "/prom.out", board());
    EXPECT_EQ(b.console.rfind(banner, 0), 0u) << b.console;
    EXPECT_NE(b.console.find("\n\r  ORVA3 50 MHz, console 19200 baud, SRAM 2048 kB, stack "
                             "0x40200000\n\r"),
              std::string::npos)
        << b.console;
    EXPECT_NE(b.console.find("  decompressing .text to 0x40000000\n\r"), std::string::npos);
    EXPECT_NE(b.console.find("\n\r  starting kilndemo.elf\n\n\r"), std::string::npos);
    ASSERT_GE(b.console.size(), sizeof greeting - 1);
    EXPECT_EQ(b.console.substr(b.console.size() - (sizeof greeting - 1)), greeting);
    // The demo recursed through the register windows and came back.
    // (main never returns: one window fewer comes back.)
    EXPECT_GE(b.overflows, 56u);
    EXPECT_GE(b.underflows, 56u);
    // UART scaler for 19200 baud at 50 MHz, then receiver and transmitter on;
    // memory controller words as the calculator computes them.
    EXPECT_EQ(b.registers.at(0x8000010c), 325u);
    EXPECT_EQ(b.registers.at(0x80000108), 3u);
    EXPECT_EQ(b.registers.at(0x80000000), 0x10718022u);
    EXPECT_EQ(b.registers.at(0x80000004), 0x08201020u);
    EXPECT_EQ(b.registers.at(0x80000008), 0x00185000u);
    // Timer prescaler for microsecond ticks and every interrupt masked, at
    // the addresses the plug-and-play records give.
    EXPECT_EQ(b.registers.at(0x80000600), 49u);
    EXPECT_EQ(b.registers.at(0x80000604), 49u);
    EXPECT_EQ(b.registers.at(0x80000540), 0u);
    EXPECT_EQ(b.registers.count(0x80000300), 0u) << "nothing at the timer's default address";
    EXPECT_EQ(b.stop, "spin at 0x40000178") << "the demo's idle loop";
}

TEST_F(ImageTest, OptionVariantsBoot)
{
    struct Case {
        const char *name;
        std::vector<std::string> args;
        bootsim::BoardConfig board;
        bool banner;
    };
    bootsim::BoardConfig small = board();
    small.ram_size = 1024 * 1024;
    bootsim::BoardConfig high = board();
    high.reset_address = 0x10000;
    const Case cases[] = {
        {"Plain", {"-nocomp", DEMO_APP}, board(), true},
        {"Silent", {"-nomsg", DEMO_APP}, board(), false},
        {"FixedAddresses",
         {"-nopnp", "-uart", "0x80000100", "-freq", "40", "-baud", "38400", DEMO_APP},
         board_without_records(),
         true},
        {"StackAndEdac",
         {"-stack", "0x40080000", "-ramsize", "1024", "-edac", DEMO_APP},
         small,
         true},
        {"ResetAddress", {"-rstaddr", "0x10000", DEMO_APP}, high, true},
        {"EntryGiven", {"-entry", "0x40000000", "-nocomp", "-nomsg", DEMO_APP}, board(), false},
        {"MaxCompression", {"-maxcomp", DEMO_APP}, board(), true},
        {"MaxCompressionV8Multiply", {"-maxcomp", "-mv8", DEMO_APP}, board(), true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const Result r = run(c.args);
        ASSERT_EQ(r.status, 0) << r.err;
        const Boot b = boot(dir + "/prom.out", c.board);
        EXPECT_EQ(b.console.rfind(banner, 0) == 0, c.banner) << b.console;
        ASSERT_GE(b.console.size(), sizeof greeting - 1) << b.stop;
        EXPECT_EQ(b.console.substr(b.console.size() - (sizeof greeting - 1)), greeting);
        EXPECT_GE(b.overflows, 56u);
        EXPECT_EQ(b.stop, "spin at 0x40000178");
    }
}

// -selfcheck: the start-up code checks the CRC of the image's PROM bytes
// before the loader runs and names the damage on the console even with
// -nomsg; it stops, or goes on with "continue". Without it a damaged plain
// section boots silently, as the loaders copy it unchecked.
TEST_F(ImageTest, SelfCheckNamesTheDamageBeforeLoading)
{
    std::string damaged_greeting = greeting;
    damaged_greeting[damaged_greeting.find("Hello")] = 'I';
    const struct {
        const char *name;
        std::vector<std::string> args;
        const char *damage; // the text whose first byte is flipped, or none
        std::string console;
    } cases[] = {
        {"sound", {"-selfcheck", "-nomsg", "-nocomp"}, nullptr, greeting},
        {"section stops",
         {"-selfcheck", "-nomsg", "-nocomp"},
         "Hello",
         "  image check failed: section .text damaged, stopped\n\r"},
        {"start-up code goes on",
         {"-selfcheck", "continue", "-nomsg"},
         "ORVA3 50 MHz",
         std::string("  image check failed: the start-up code damaged, going on\n\r") + greeting},
        {"no check", {"-nomsg", "-nocomp"}, "Hello", damaged_greeting},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args = c.args;
        for (const char *a : {"--binary", "prom.bin", DEMO_APP})
            args.push_back(a);
        const Result r = run(args);
        ASSERT_EQ(r.status, 0) << r.err;
        std::string bytes = slurp(dir + "/prom.bin");
        if (c.damage) {
            const size_t at = bytes.find(c.damage);
            ASSERT_NE(at, std::string::npos);
            bytes[at] ^= 1;
        }
        spill(dir + "/boot.bin", bytes);
        const Boot b = boot(dir + "/boot.bin", board());
        EXPECT_EQ(b.console, c.console);
        // Stopped in the start-up code, or idling in the demo.
        if (c.console.find("Idling") == std::string::npos)
            EXPECT_EQ(b.stop.rfind("spin at 0x0000", 0), 0u) << b.stop;
        else
            EXPECT_EQ(b.stop, "spin at 0x40000178");
    }
}

// The start-up code counts the processor's register windows and sets up
// the floating-point unit only where there is one. Each board boots the
// demo with the application entered in window 0, window 1 invalid, and with
// more windows the demo runs to its idle loop, its recursion through 64
// frames spilling through the window handlers. (Two windows boot the image,
// but no code that saves a window can run there: a save from window 0 traps
// into window 1, and the only window left to spill is window 0 itself.)
TEST_F(ImageTest, StartUpAdaptsToWindowsAndFpu)
{
    struct Case {
        const char *name;
        int windows;
        bool fpu;
        std::vector<std::string> args;
    };
    const Case cases[] = {
        {"TwoWindows", 2, false, {}},
        {"ThreeWindows", 3, false, {}},
        {"FourWindows", 4, false, {"-nocomp"}},
        {"EightWindowsWithFpu", 8, true, {}},
        {"ThirtyTwoWindows", 32, false, {}},
        {"ThirtyTwoWindowsWithFpu", 32, true, {"-nocomp"}},
        {"SoftFloatOnAnFpu", 8, true, {"-msoft-float"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args = c.args;
        args.push_back(DEMO_APP);
        const Result r = run(args);
        ASSERT_EQ(r.status, 0) << r.err;
        bootsim::BoardConfig config = board();
        config.register_windows = c.windows;
        config.fpu = c.fpu;
        bootsim::Simulator sim(config);
        ASSERT_TRUE(load(sim, dir + "/prom.out"));
        const std::string stop = run_board(sim, 50000000);
        const bootsim::EntryState &entry = sim.entry_state();
        ASSERT_TRUE(entry.seen) << stop;
        EXPECT_EQ(entry.pc, 0x40000000u);
        EXPECT_EQ(entry.wim, 2u);
        EXPECT_EQ(entry.cwp, 0);
        const bool fpu_on = c.fpu && c.args != std::vector<std::string>{"-msoft-float"};
        EXPECT_EQ((entry.psr & bootsim::SparcCpu::psr_ef) != 0, fpu_on);
        if (fpu_on) {
            EXPECT_EQ(sim.cpu().fsr(), 0u) << "the start-up code clears the FSR";
        }
        EXPECT_EQ(sim.cpu().trap_count(bootsim::trap::fp_disabled), 0u);
        if (c.windows == 2)
            continue;
        EXPECT_EQ(stop, "spin at 0x40000178");
        const std::string console = sim.console();
        ASSERT_GE(console.size(), sizeof greeting - 1);
        EXPECT_EQ(console.substr(console.size() - (sizeof greeting - 1)), greeting);
        // Frames 64 deep from window 0 with window 1 invalid: all but
        // windows - 2 of them spill.
        EXPECT_GE(sim.cpu().trap_count(bootsim::trap::window_overflow),
                  uint64_t(64 - (c.windows - 2)));
    }
}

// ORVA images run the loader with the caches on and start the application
// with them flushed and on; -nocache leaves them as the reset did, and
// costs the PROM's wait states on every fetch. The caches cost the boot a
// few instructions at most, and the boot as a whole does not take more
// instructions than this version's counts (plus a little): a change that
// makes it slower says so here.
TEST_F(ImageTest, CachesOnWhileLoadingUnlessNocache)
{
    constexpr uint32_t caches_on = bootsim::OrvaSystem::ccr_ics | bootsim::OrvaSystem::ccr_dcs;
    struct Case {
        const char *name;
        std::vector<std::string> args;
        uint64_t most_instructions;
    };
    const Case cases[] = {
        {"Compressed", {}, 18050},
        {"Plain", {"-nocomp"}, 8500},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        bootsim::EntryState entries[2];
        uint64_t flushes[2];
        for (int nocache = 0; nocache < 2; ++nocache) {
            std::vector<std::string> args = c.args;
            if (nocache)
                args.push_back("-nocache");
            args.push_back(DEMO_APP);
            const Result r = run(args);
            ASSERT_EQ(r.status, 0) << r.err;
            bootsim::Simulator sim(board());
            ASSERT_TRUE(load(sim, dir + "/prom.out"));
            EXPECT_EQ(run_board(sim, 50000000), "spin at 0x40000178");
            EXPECT_NE(sim.console().find(greeting), std::string::npos) << sim.console();
            entries[nocache] = sim.entry_state();
            flushes[nocache] = sim.system().instruction_cache_flushes();
            EXPECT_EQ(sim.system().data_cache_flushes(), flushes[nocache]);
            ASSERT_TRUE(entries[nocache].seen);
        }
        const bootsim::EntryState &cached = entries[0], &uncached = entries[1];
        EXPECT_EQ(cached.ccr, caches_on);
        EXPECT_EQ(flushes[0], 2u) << "when turned on and at the hand-over";
        EXPECT_EQ(uncached.ccr, 0u);
        EXPECT_EQ(flushes[1], 0u);
        EXPECT_LE(cached.instructions, uncached.instructions + 8);
        EXPECT_LE(cached.instructions, c.most_instructions);
        // An 8-bit PROM with 4 wait states: 20 cycles a word uncached.
        EXPECT_LT(cached.cycles * 3, uncached.cycles);
    }
}

// The devices only some ORVA3 systems have: the debug unit and its UART at
// fixed addresses, the SPI memory and DDR controllers where the records put
// them. Each image still boots the demo.
TEST_F(ImageTest, Orva3DevicesAreSetUp)
{
    constexpr uint32_t ddr = 0x80000a00, ddr2 = 0x80000b00, spim = 0x80000c00;
    bootsim::BoardConfig devices = board();
    devices.ram_size = 8 * 1024 * 1024;
    devices.apb_devices = {{0x01a, ddr}, {0x01b, ddr2}, {0x01c, spim}};
    devices.plain_blocks = {0x90000000, 0x90100000, 0x80000700};
    struct Case {
        const char *name;
        std::vector<std::string> args;
        std::map<uint32_t, uint32_t> written;
        std::vector<uint32_t> untouched;
    };
    const Case cases[] = {
        {"Defaults",
         {},
         {{ddr, 0xa1a082bc}, {ddr2, 0x91a082bc}, {ddr2 + 8, 0x02290000}},
         {0x90000000, 0x80000708, 0x8000070c, spim + 4}},
        {"TypedDdrWords",
         {"-ddrspa_cfg1", "0x12345678", "-ddr2spa_cfg1", "9abcdef0", "-ddr2spa_cfg3", "0xfedcba9"},
         {{ddr, 0x12345678}, {ddr2, 0x9abcdef0}, {ddr2 + 8, 0x0fedcba9}},
         {}},
        {"TraceAndDebugUart",
         {"-dsutrace", "-dsubaud", "38400"},
         {{0x90000000, 0xcf}, {0x8000070c, 162}, {0x80000708, 3}},
         {}},
        {"BreakAtItsOwnBase",
         {"-dsubreak", "-dsustart", "0x90100000", "-duart", "0x80000700"},
         {{0x90100000, 0xef}},
         {0x90000000, 0x8000070c}},
        {"SpiAlternateScaler", {"-spimeas"}, {{spim + 4, 0x4}}, {}},
        {"DdrHoldsTheStack",
         {"-nosram", "-ddrram", "8", "-ddrfreq", "200"},
         {{ddr, 0xfc208616}},
         {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const Result r = run_demo(c.args);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
        const Boot b = boot(dir + "/prom.out", devices);
        EXPECT_EQ(b.stop, "spin at 0x40000178") << b.console;
        ASSERT_GE(b.console.size(), sizeof greeting - 1) << b.stop;
        EXPECT_EQ(b.console.substr(b.console.size() - (sizeof greeting - 1)), greeting);
        expect_registers(b.registers, c.written, c.untouched);
    }
}

// A ROM resident application runs where it was linked in PROM, above the
// boot image; only its RAM segment goes through the loader.
TEST_F(ImageTest, RomResidentApplicationRunsFromProm)
{
    const Result r = run({"-ecos", ROM_DEMO_APP});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "") << "the linker had nothing to warn about";
    const ElfFile image = read("prom.out");
    const uint32_t table = symbol(image, "sections");
    EXPECT_EQ(word_at(image, table), 0x40000000u) << "the data segment";
    EXPECT_EQ(word_at(image, table + 32), 0u) << "and nothing else";
    const Boot b = boot(dir + "/prom.out", board());
    EXPECT_NE(b.console.find("Hello from the Boot Kiln demo, started at 0x00020000\n\r"),
              std::string::npos)
        << b.console << b.stop;
    EXPECT_EQ(b.stop.rfind("spin at 0x000", 0), 0u) << b.stop;

    const Result clash = run({"-ecos", "-rstaddr", "0x1f000", ROM_DEMO_APP});
    EXPECT_EQ(clash.status, 2);
    EXPECT_EQ(clash.err.rfind("bootkiln: error: -rstaddr: the image (0x0001f000 to 0x", 0), 0u)
        << clash.err;
    EXPECT_NE(clash.err.find(") overlaps the application's PROM segment at 0x00020000; give "
                             "another -rstaddr\n"),
              std::string::npos)
        << clash.err;
    const Result without = run({ROM_DEMO_APP});
    EXPECT_EQ(without.status, 2);
    EXPECT_EQ(without.err, std::string("bootkiln: error: ") + ROM_DEMO_APP +
                               ": segment at 0x00020000 lies in PROM (below 0x40000000); give "
                               "-ecos to keep a ROM resident application there\n");
}

TEST_F(ImageTest, ConsoleFollowsTheUartOption)
{
    // The demo itself prints on the standard UART only; the loader's texts
    // must reach the UART the options name, at its scaler.
    bootsim::BoardConfig moved = board_without_records();
    moved.uart_base = 0x80000800;
    const Result r =
        run({"-nopnp", "-uart", "0x80000800", "-freq", "40", "-baud", "38400", DEMO_APP});
    ASSERT_EQ(r.status, 0) << r.err;
    const Boot b = boot(dir + "/prom.out", moved);
    EXPECT_EQ(b.console.rfind(banner, 0), 0u) << b.console;
    const std::string end = "\n\r  starting kilndemo.elf\n\n\r";
    ASSERT_GE(b.console.size(), end.size());
    EXPECT_EQ(b.console.substr(b.console.size() - end.size()), end);
    EXPECT_EQ(b.registers.at(0x8000080c), 129u);
    EXPECT_EQ(b.registers.at(0x80000300), 39u) << "timer at its default address, 40 MHz";
    EXPECT_EQ(b.registers.at(0x80000240), 0u) << "interrupt controller at its default address";
}

TEST_F(ImageTest, ApplicationFindsItsMemoryAsLinked)
{
    // Zero-fill cleared over RAM that starts out dirty, data placed, and
    // frames intact after a flush of the register windows, also with the
    // fewest windows the handlers serve (three).
    const struct {
        const char *store;
        int windows;
    } cases[] = {{"-nocomp", 8}, {"-v", 8}, {"-v", 3}, {"-maxcomp", 8}};
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.store) + ", " + std::to_string(c.windows) + " windows");
        const Result r = run({c.store, FIXTURE_APP});
        ASSERT_EQ(r.status, 0) << r.err;
        bootsim::BoardConfig config = board();
        config.register_windows = c.windows;
        const Boot b = boot(dir + "/prom.out", config);
        const std::string report = "zero-fill clear\n\rdata right\n\rframes right\n\r";
        ASSERT_GE(b.console.size(), report.size()) << b.stop;
        EXPECT_EQ(b.console.substr(b.console.size() - report.size()), report);
        EXPECT_EQ(b.flushes, 1u);
        EXPECT_EQ(b.stop.rfind("spin at 0x400", 0), 0u) << b.stop;
    }
}

// Each target's words for the loader, and the devices its start-up code
// sets up. ERC32 and AGGA4 boot silently here (their consoles are not
// modelled) up to the demo's own first print on the ORVA UART, which they
// leave off.
TEST_F(ImageTest, TargetsBootWithTheirOwnSetUp)
{
    struct Case {
        const char *name;
        std::vector<std::string> args;
        uint32_t iserc32, agga4, uaddr;
        std::string stop;
        std::map<uint32_t, uint32_t> written; // device registers and their values
        std::vector<uint32_t> untouched;
        uint32_t ccr = 0; // cache control at the entry: ORVA's caches on
    };
    const Case cases[] = {
        {"Orva3FixedAddresses",
         {"-orva3", "-nopnp", "-uart", "0x80000100", "-memcfg1", "0x1234", "-memcfg2", "0x5678",
          "-memcfg3", "9abc"},
         0,
         0,
         0x80000100,
         "spin at 0x40000178",
         {{0x80000000, 0x1234},
          {0x80000004, 0x5678},
          {0x80000008, 0x9abc},
          {0x8000010c, 325},
          {0x80000108, 3},
          {0x80000300, 49},
          {0x80000240, 0}},
         {},
         0xf},
        {"Orva2FixedConsole",
         {"-orva2", "-ramsize", "1024", "-romws", "2", "-freq", "40", "-baud", "38400"},
         0,
         0,
         0x80000070,
         // The loader prints on the fixed console; the demo then waits for
         // the ORVA3 UART, which this board lacks: stopped somewhere in
         // put_string's wait loop (checked below).
         "instruction limit reached at pc 0x",
         // PROM read and write wait states 1 (2 cycles), 1 MB SRAM bank,
         // tRFC and refresh reload for 40 MHz.
         {{0x80000000, 0x10718011},
          {0x80000004, 0x00200e20},
          {0x80000008, 0x00137000},
          {0x8000007c, 129},
          {0x80000078, 3},
          {0x80000060, 39},
          {0x80000064, 39},
          {0x80000090, 0},
          {0x8000009c, 0xfffe}},
         {0x80000300, 0x80000304, 0x80000240, 0x80000100 + 12},
         0xf},
        // The MEC's watchdog trap door; its RAM size field (bits 12-10: 1024
        // kB is code 2), PROM size (bits 20-18: 512 kB is code 2) and width
        // (bit 17: 8 bits); its wait states (PROM read and write 4, RAM 0),
        // with the fields around them as the board left them: all written
        // before the boot code's first store into the ERC32 RAM, which this
        // board lacks.
        {"Erc32",
         {"-erc32", "-nomsg", "-ramsize", "1024", "-baud", "9600"},
         1,
         0,
         0x01f800e0,
         "stopped: error mode: data access exception",
         {{0x01f80064, 0}, {0x01f80010, 0x5549c955}, {0x01f80018, 0x000ff440}},
         {0x80000000, 0x80000004, 0x80000008, 0x8000010c, 0x80000300}},
        {"Agga4",
         {"-agga4", "-nomsg", "-uart", "0x80000a00"},
         0,
         1,
         0x80000a00,
         "UART data written with the transmitter off at pc 0x40000050",
         {},
         {0x80000000, 0x80000a0c, 0x80000a08, 0x80000300}},
    };
    // ERC32 RAM lies at 0x02000000, where the simulated board has none: an
    // application linked there shows the MEC set up before the loader's
    // first store into that RAM stops the board.
    ElfBuilder erc32_app;
    erc32_app.entry = 0x02000000;
    erc32_app.segment(0x02000000, std::vector<uint8_t>(0x800, 0x01));
    {
        const std::vector<uint8_t> bytes = erc32_app.bytes();
        spill(dir + "/erc32-app.elf", std::string(bytes.begin(), bytes.end()));
    }
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args = c.args;
        args.push_back(c.iserc32 ? "erc32-app.elf" : DEMO_APP);
        const Result r = run(args);
        ASSERT_EQ(r.status, 0) << r.err;
        const ElfFile image = read("prom.out");
        EXPECT_EQ(word_at(image, symbol(image, "_iserc32")), c.iserc32);
        EXPECT_EQ(word_at(image, symbol(image, "_agga4")), c.agga4);
        EXPECT_EQ(word_at(image, symbol(image, "_prom_plan") + offsetof(kiln_plan, uart)), c.uaddr)
            << "the console the start-up code gives the loader";

        bootsim::BoardConfig config = board_without_records();
        if (c.uaddr == 0x80000070) {
            config.uart_base = 0x80000070;
            config.processor_version = 0xf2; // not the ORVA3 family: the fixed console
            // Where the ORVA3 UART would be, a register that never reports
            // the transmitter ready.
            config.plain_blocks = {0x80000100, 0x80000000}; // and ORVA2's own registers
        }
        if (c.iserc32) {
            config.plain_blocks = {0x01f80000}; // the MEC, its words preset
            config.plain_presets = {
                {0x01f80000, 0x5555e5e5}, {0x01f80010, 0x5555d555}, {0x01f80018, 0x000fffff}};
        }
        bootsim::Simulator sim(config);
        ASSERT_TRUE(load(sim, dir + "/prom.out"));
        const std::string stop = run_board(sim, 50000000);
        // Without an ORVA console set up, the demo's first print stops it.
        EXPECT_EQ(stop.rfind(c.stop, 0), 0u) << stop << "\n" << sim.console();
        if (c.stop.back() == 'x') {
            const uint32_t pc = std::stoul(stop.substr(c.stop.size()), nullptr, 16);
            EXPECT_GE(pc, 0x4000003cu) << stop;
            EXPECT_LE(pc, 0x40000048u) << stop;
        }
        if (c.uaddr == 0x80000070) {
            EXPECT_NE(sim.console().find("\n\r  ORVA2 40 MHz, console 38400 baud at 0x80000070, "
                                         "SRAM 1024 kB, stack 0x40100000\n\r"),
                      std::string::npos)
                << sim.console();
        }
        const std::map<uint32_t, uint32_t> &registers = sim.system().register_writes();
        expect_registers(registers, c.written, c.untouched);
        if (!c.iserc32) { // ERC32's RAM is not the board's
            EXPECT_TRUE(sim.entry_state().seen);
            EXPECT_EQ(sim.entry_state().ccr, c.ccr);
        }
    }
}

// A multiprocessor image on a board of as many processors: processor 0 sets
// up the system, loads the application and starts the others through the
// interrupt controller; each further processor goes straight to its entry
// on its stack and touches nothing on the way.
TEST_F(ImageTest, MultiprocessorStart)
{
    // A branch to itself (and its delay slot) where a further processor is to begin.
    const std::vector<uint8_t> spin = {0x10, 0x80, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00};
    struct Further {
        uint32_t entry, sp;
    };
    struct Case {
        const char *name;
        std::vector<std::string> args;
        uint32_t irqmp;
        uint32_t started;             // bits written to start processors
        std::vector<Further> further; // processors 1, 2, ...
        std::vector<uint32_t> uarts;  // further console UARTs at the scaler
    };
    const Case cases[] = {
        {"Lists",
         {"-mp", "-mpentry", "2", "0x40000000", "0x40100000", "-mpstack", "2", "0x40200000",
          "0x40180000"},
         0x80000500,
         0x2,
         {{0x40100000, 0x40180000 - 96}},
         {}},
        {"FourWithUarts",
         {"-mp", "-nopnp", "-mpentry", "4", "0x40000000", "0x40100000", "0x40100000", "0x40100008",
          "-mpuart", "4", "0x80000100", "0x80000800", "0x80000900", "0x80000a00"},
         0x80000200,
         0xe,
         {{0x40100000, 0x40200000 - 0x10000 - 96},
          {0x40100000, 0x40200000 - 2 * 0x10000 - 96},
          {0x40100008, 0x40200000 - 3 * 0x10000 - 96}},
         {0x80000800, 0x80000900, 0x80000a00}},
        // The further processors run the application too, each on its own
        // stack.
        {"CountedByTheController",
         {"-mp"},
         0x80000500,
         0x6,
         {{0x40000000, 0x40200000 - 0x10000 - 96}, {0x40000000, 0x40200000 - 2 * 0x10000 - 96}},
         {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const Result r = run_demo(c.args);
        ASSERT_EQ(r.status, 0) << r.err;
        const ElfFile image = read("prom.out");
        EXPECT_EQ(word_at(image, symbol(image, "_mp")), 1u);

        bootsim::BoardConfig config = c.irqmp == 0x80000500 ? board() : board_without_records();
        config.processors = static_cast<unsigned>(c.further.size() + 1);
        // The further processors' consoles: set up, never printed on here.
        config.plain_blocks = c.uarts;
        bootsim::Simulator sim(config);
        ASSERT_TRUE(load(sim, dir + "/prom.out"));
        bool own_entries = true;
        for (const Further &f : c.further) {
            if (f.entry == 0x40000000)
                own_entries = false;
            else
                ASSERT_TRUE(sim.system().load(f.entry, spin.data(), spin.size()));
        }
        const std::string stop = run_board(sim, 50000000);
        const std::string &console = sim.console();
        if (own_entries) {
            EXPECT_EQ(stop, "spin at 0x40000178") << "the demo's idle loop";
            ASSERT_GE(console.size(), sizeof greeting - 1) << stop;
            EXPECT_EQ(console.substr(console.size() - (sizeof greeting - 1)), greeting);
        }
        const std::map<uint32_t, uint32_t> &registers = sim.system().register_writes();
        EXPECT_EQ(registers.at(c.irqmp + 0x10), c.started);
        for (uint32_t uart : c.uarts) {
            EXPECT_EQ(registers.at(uart + 12), 325u) << std::hex << uart;
            EXPECT_EQ(registers.at(uart + 8), 3u) << std::hex << uart;
        }
        EXPECT_EQ(sim.entry_state(0).pc, 0x40000000u);
        for (unsigned n = 1; n <= c.further.size(); ++n) {
            SCOPED_TRACE("processor " + std::to_string(n));
            const bootsim::EntryState &entry = sim.entry_state(n);
            ASSERT_TRUE(entry.seen);
            EXPECT_EQ(entry.pc, c.further[n - 1].entry);
            EXPECT_EQ(entry.sp, c.further[n - 1].sp);
            // Started after the loader's last line.
            EXPECT_EQ(entry.console_bytes, sim.entry_state(0).console_bytes);
        }
    }
}

// bdinit1 and bdinit2 from ./bdinit.o are called during the boot.
TEST_F(ImageTest, BoardRoutinesAreCalled)
{
    spill(dir + "/bdinit.s", "        .text\n"
                             "        .global bdinit1, bdinit2\n"
                             "bdinit1:\n"
                             "        set 0x80000f00, %o0\n"
                             "        mov 1, %o1\n"
                             "        retl\n"
                             "         st %o1, [%o0]\n"
                             "bdinit2:\n"
                             "        set 0x80000f04, %o0\n"
                             "        st %sp, [%o0]\n"
                             "        retl\n"
                             "         nop\n");
    const std::string command =
        std::string(SPARC_CC) + " -m32 -c -o '" + dir + "/bdinit.o' '" + dir + "/bdinit.s'";
    ASSERT_EQ(std::system(command.c_str()), 0);
    const Result r = run({"-bdinit", DEMO_APP});
    ASSERT_EQ(r.status, 0) << r.err;
    const ElfFile image = read("prom.out");
    bootsim::BoardConfig config = board();
    config.plain_blocks = {0x80000f00}; // what the board routines set up
    const Boot b = boot(dir + "/prom.out", config);
    EXPECT_EQ(b.registers.at(0x80000f00), 1u);
    EXPECT_EQ(b.registers.at(0x80000f04), symbol(image, "_prom_stack")) << "with the stack set";
    ASSERT_GE(b.console.size(), sizeof greeting - 1) << b.stop;
    EXPECT_EQ(b.console.substr(b.console.size() - (sizeof greeting - 1)), greeting);
}

} // namespace
