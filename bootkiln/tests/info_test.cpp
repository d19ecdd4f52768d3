// SPDX-License-Identifier: Apache-2.0 WITH LLVM-exception
// What bootkiln says about the images it writes, and bootkiln --info on
// them: figures against the files, every output format, damaged and foreign
// files, and the boot-time estimate against instructions counted on the
// board simulator.

#include "bootkilnrun.h"
#include "compressor.h"
#include "elfbuilder.h"
#include "elffile.h"
#include "image_loader.h"
#include "imageinfo.h"
#include "imageread.h"
#include "imagereport.h"
#include "simulator.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <random>
#include <sys/wait.h>
#include <unistd.h>

namespace
{

std::vector<std::string> lines_of(const std::string &text)
{
    std::vector<std::string> lines;
    size_t from = 0;
    while (from < text.size()) {
        size_t nl = text.find('\n', from);
        if (nl == std::string::npos)
            nl = text.size();
        lines.push_back(text.substr(from, nl - from));
        from = nl + 1;
    }
    return lines;
}

// The report's lines about the image, without the lines naming the files.
std::vector<std::string> report_body(const std::string &out)
{
    std::vector<std::string> body;
    for (const std::string &line : lines_of(out)) {
        if (line.rfind("bootkiln: ", 0) != 0 && line.rfind("  verified:", 0) != 0)
            body.push_back(line);
    }
    return body;
}

class InfoTest : public testing::Test
{
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/bootkiln-info-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
    }
    void TearDown() override
    {
        const std::string command = "rm -rf '" + dir + "'";
        EXPECT_EQ(std::system(command.c_str()), 0);
    }

    Result run(std::vector<std::string> args) { return run_bootkiln(dir, std::move(args)); }

    ImageReport report_of(const std::string &name)
    {
        ImageReport report;
        std::string error;
        EXPECT_TRUE(read_image_report(dir + "/" + name, &report, &error)) << error;
        return report;
    }

    std::string dir;
};

uint32_t word_at(const ElfFile &elf, uint32_t addr)
{
    std::vector<uint8_t> b;
    EXPECT_TRUE(elf.read(addr, 4, &b));
    return b.size() == 4 ? uint32_t(b[0]) << 24 | uint32_t(b[1]) << 16 | uint32_t(b[2]) << 8 | b[3]
                         : 0;
}

// The fixture application (two segments and a zero-fill) with data and
// code sections of every kind: the report's figures are those of the files
// and of the section table.
// The check word the loader and --info compare: the common CRC-32, at every
// length around the eight-byte steps of the fast loop.
TEST(ImageInfo, Crc32IsTheCommonOne)
{
    const std::string check = "123456789";
    EXPECT_EQ(crc32_of(reinterpret_cast<const unsigned char *>(check.data()), check.size()),
              0xcbf43926u);
    std::vector<unsigned char> bytes(40);
    std::mt19937 random(7);
    for (unsigned char &b : bytes)
        b = static_cast<unsigned char>(random());
    for (size_t size = 0; size <= bytes.size(); ++size) {
        uint32_t crc = 0xffffffffu;
        for (size_t i = 0; i < size; ++i) {
            crc ^= bytes[i];
            for (int k = 0; k < 8; ++k)
                crc = crc & 1 ? 0xedb88320u ^ (crc >> 1) : crc >> 1;
        }
        EXPECT_EQ(crc32_of(bytes.data(), size), crc ^ 0xffffffffu) << size;
    }
}

TEST_F(InfoTest, ReportFiguresMatchTheFilesAndTheTable)
{
    for (const bool compressed : {true, false}) {
        SCOPED_TRACE(compressed ? "compressed" : "-nocomp");
        std::vector<std::string> args = {"--binary", "prom.bin", "-romsize", "64", FIXTURE_APP};
        if (!compressed)
            args.insert(args.begin(), "-nocomp");
        const Result r = run(args);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(lines_of(r.out)[0], "bootkiln: wrote " + dir + "/prom.out (ELF image for ORVA3)");
        EXPECT_EQ(lines_of(r.out)[1], "bootkiln: wrote " + dir + "/prom.bin (raw binary)");

        const ImageReport report = report_of("prom.out");
        const std::string binary = slurp(dir + "/prom.bin");
        EXPECT_EQ(report.prom_used, binary.size());
        EXPECT_EQ(report.file_bytes, slurp(dir + "/prom.out").size());
        EXPECT_EQ(report.prom_capacity, 64u * 1024);
        char used[160];
        std::snprintf(used, sizeof used, "  PROM    0x00000000: %zu bytes of 65536 (%.1f%%)",
                      binary.size(), binary.size() * 100.0 / 65536);
        EXPECT_NE(r.out.find(used), std::string::npos) << r.out;

        ElfFile image, app;
        std::string error;
        ASSERT_TRUE(read_elf_file(dir + "/prom.out", &image, &error)) << error;
        ASSERT_TRUE(read_elf_file(FIXTURE_APP, &app, &error)) << error;
        ASSERT_EQ(report.sections.size(), app.segments.size());
        const uint32_t table = image.symbols.at("sections");
        uint32_t app_end = 0;
        for (size_t i = 0; i < app.segments.size(); ++i) {
            const ImageReport::Section &s = report.sections[i];
            const ElfSegment &seg = app.segments[i];
            SCOPED_TRACE(s.name);
            EXPECT_EQ(s.address, seg.paddr);
            EXPECT_EQ(s.size, seg.bytes.size());
            EXPECT_EQ(s.prom, word_at(image, table + 32 * i + 4));
            // Too small for Decode to pay, a segment is stored as it is.
            std::vector<uint8_t> stream;
            ASSERT_TRUE(compress_segment(seg, &stream, &error)) << error;
            EXPECT_EQ(s.compressed, compressed && !stream.empty());
            if (!s.compressed) {
                EXPECT_EQ(s.stored, (seg.bytes.size() + 3) & ~3u);
            }
            EXPECT_LT(s.stored, binary.size());
            app_end = std::max(app_end, seg.paddr + seg.memsz);
        }
        // The fixture's zero-fill ends the application.
        ASSERT_EQ(report.fills.size(), 1u);
        EXPECT_EQ(report.fills[0].address + report.fills[0].size, app_end);
        EXPECT_EQ(report.app_start, 0x40000000u);
        EXPECT_EQ(report.app_end, app_end);
        EXPECT_EQ(report.stack_top, 0x40200000u);
        EXPECT_EQ(report.ram_end, 0x40200000u);
        EXPECT_LT(report.loader_data, report.stack_top);
        EXPECT_GE(report.loader_data + 4096 + 96, report.stack_top - 4096);
        EXPECT_EQ(report.entry, app.entry);
        EXPECT_TRUE(report.verified);
        EXPECT_NE(r.out.find("  entry   " + std::string(compressed ? "" : "") + "0x4000"),
                  std::string::npos);
    }
}

// ERC32 RAM starts at 0x02000000: an application linked there, for the
// ERC32 images (the fixture is linked for ORVA RAM).
std::string erc32_app(const std::string &dir)
{
    ElfBuilder b;
    b.entry = 0x02000000;
    b.segment(0x02000000, std::vector<uint8_t>(0x400, 0x01), 0x800);
    const std::vector<uint8_t> bytes = b.bytes();
    std::ofstream(dir + "/erc32.elf", std::ios::binary)
        .write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));
    return "erc32.elf";
}

// An ERC32 report knows its PROM from -romsize (the MEC gets it, 512 kB by
// default), names the MEC's UART A as the console and says where the loader
// writes the clock word.
TEST_F(InfoTest, Erc32ReportNamesConsoleAndClockWord)
{
    const std::string app = erc32_app(dir);
    for (const char *romsize : {"", "256"}) {
        std::vector<std::string> args = {"-erc32", "-freq", "20", "-baud", "38400", app};
        if (*romsize)
            args.insert(args.begin(), {"-romsize", romsize});
        const Result r = run(args);
        ASSERT_EQ(r.status, 0) << r.err;
        const uint32_t capacity = *romsize ? 256 * 1024 : 512 * 1024;
        EXPECT_NE(r.out.find(" of " + std::to_string(capacity) + " ("), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("  console MEC UART A at 0x01f800e0, 38400 baud\n"
                             "  clock   20000000 (Hz) written by the loader at 0x020007e0, the "
                             "first section's address + 0x7e0\n"),
                  std::string::npos)
            << r.out;
    }
}

TEST_F(InfoTest, InfoOnEveryFormatRepeatsTheRunsReport)
{
    const std::string erc32 = erc32_app(dir);
    for (const std::vector<std::string> &options :
         {std::vector<std::string>{},
          {"-nocomp", "-freq", "40", "-romws", "2"},
          {"-erc32", "-ramsize", "1024", "-stack", "0x02100000"},
          {"-v"}}) {
        std::vector<std::string> args = options;
        for (const char *a : {"--binary", "prom.bin", "--srec", "prom.srec"})
            args.push_back(a);
        args.push_back(!options.empty() && options[0] == "-erc32" ? erc32 : FIXTURE_APP);
        const Result build = run(args);
        ASSERT_EQ(build.status, 0) << build.err;
        const bool verbose = !options.empty() && options[0] == "-v";
        for (const char *file : {"prom.out", "prom.bin", "prom.srec"}) {
            SCOPED_TRACE(std::string(file) + (options.empty() ? "" : " " + options[0]));
            std::vector<std::string> info_args = {"--info", file};
            if (verbose)
                info_args.push_back("-v");
            const Result info = run(info_args);
            EXPECT_EQ(info.status, 0) << info.err;
            EXPECT_EQ(report_body(info.out), report_body(build.out));
            EXPECT_NE(info.out.find("  verified: every section sound\n"), std::string::npos);
            EXPECT_EQ(info.err, "");
        }
    }
    EXPECT_EQ(lines_of(run({"--info", "prom.bin"}).out)[0],
              "bootkiln: " + dir + "/prom.bin: raw binary image for ORVA3, " +
                  std::to_string(slurp(dir + "/prom.bin").size()) + " bytes");
}

// Every byte of every stored section, changed, is caught and blamed on its
// section; so are a broken table and a file cut short.
TEST_F(InfoTest, DamagedImagesNameTheDamagedSection)
{
    for (const bool compressed : {true, false}) {
        SCOPED_TRACE(compressed ? "compressed" : "-nocomp");
        std::vector<std::string> args = {"--binary", "prom.bin", FIXTURE_APP};
        if (!compressed)
            args.insert(args.begin(), "-nocomp");
        ASSERT_EQ(run(args).status, 0);
        const ImageReport sound = report_of("prom.bin");
        const std::string binary = slurp(dir + "/prom.bin");
        for (const ImageReport::Section &s : sound.sections) {
            for (uint32_t at = s.prom; at < s.prom + s.stored; ++at) {
                for (const uint8_t flip : {0x01, 0xff}) {
                    std::string damaged = binary;
                    damaged[at - sound.prom_start] ^= char(flip);
                    spill(dir + "/damaged.bin", damaged);
                    const ImageReport report = report_of("damaged.bin");
                    EXPECT_FALSE(report.verified) << s.name << " byte " << at - s.prom;
                    EXPECT_EQ(report.damaged, s.name) << "byte " << at - s.prom;
                }
            }
        }
    }

    // The tool's answer for the last one.
    const Result r = run({"--info", "damaged.bin"});
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("bootkiln: error: damaged.bin: section "), std::string::npos) << r.err;
    const Result json = run({"--info", "--json", "damaged.bin"});
    EXPECT_EQ(json.status, 2);
    EXPECT_NE(json.out.find("\"verified\": false,"), std::string::npos) << json.out;

    // The table's end marker overwritten: the table runs on.
    const ImageReport sound = report_of("prom.bin");
    std::string binary = slurp(dir + "/prom.bin");
    ElfFile image;
    std::string error;
    ASSERT_TRUE(read_elf_file(dir + "/prom.out", &image, &error));
    const uint32_t end_marker = image.symbols.at("sections") + 32 * uint32_t(sound.sections.size());
    binary[end_marker - sound.prom_start + 3] = 0x10;
    spill(dir + "/table.bin", binary);
    EXPECT_EQ(report_of("table.bin").damaged, "section table");

    // The descriptor's clock word changed.
    std::string clock = slurp(dir + "/prom.bin");
    const size_t record = clock.find("KILNINFO");
    ASSERT_NE(record, std::string::npos);
    clock[record + 71] ^= 1;
    spill(dir + "/clock.bin", clock);
    const Result changed = run({"--info", "clock.bin"});
    EXPECT_EQ(changed.status, 2);
    EXPECT_EQ(changed.err, "bootkiln: error: clock.bin: damaged image descriptor at 0x" +
                               [&] {
                                   char buf[16];
                                   std::snprintf(buf, sizeof buf, "%08zx",
                                                 record + sound.prom_start);
                                   return std::string(buf);
                               }() +
                               " (CRC mismatch)\n");

    // A binary cut short inside its stored sections.
    spill(dir + "/short.bin", slurp(dir + "/prom.bin").substr(0, sound.sections.back().prom + 8));
    std::string why;
    ImageReport report;
    EXPECT_FALSE(read_image_report(dir + "/short.bin", &report, &why));
    EXPECT_EQ(why.rfind("the image is cut short", 0), 0u) << why;
}

TEST_F(InfoTest, FilesThatAreNoBootkilnImageAreRefused)
{
    std::mt19937 random(12);
    std::string noise(20000, '\0');
    for (char &c : noise)
        c = char(random());
    spill(dir + "/noise.bin", noise);
    spill(dir + "/empty.bin", "");
    spill(dir + "/bad.srec", "S1130000FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF00\n");
    const struct {
        const char *name;
        std::string file;
        std::string message;
    } cases[] = {
        {"random bytes", "noise.bin", "not a bootkiln image (no image descriptor found)"},
        {"empty file", "empty.bin", "not a bootkiln image (no image descriptor found)"},
        {"an application", FIXTURE_APP, "not a bootkiln image (no image descriptor found)"},
        {"S-record checksum", "bad.srec", "not a bootkiln image: S-record line 1: bad checksum"},
        {"missing file", "none.bin", "cannot read: No such file or directory"},
        {"a folder", ".", "is a folder, not a regular file"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const Result r = run({"--info", c.file});
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "bootkiln: error: " + c.file + ": " + c.message + "\n");
    }
    EXPECT_EQ(run({"--info"}).err, "bootkiln: error: --info: no image file given\n");
    EXPECT_EQ(run({"--json", FIXTURE_APP}).status, 1);
}

// The agreed JSON object: every field, numbers as numbers.
TEST_F(InfoTest, JsonHasTheAgreedShape)
{
    ASSERT_EQ(run({"-romsize", "64", FIXTURE_APP}).status, 0);
    const Result r = run({"--info", "--json", "prom.out"});
    ASSERT_EQ(r.status, 0) << r.err;
    const ImageReport report = report_of("prom.out");
    const std::string &j = r.out;
    auto has = [&](const std::string &text) {
        EXPECT_NE(j.find(text), std::string::npos) << text << "\n" << j;
    };
    has("{\n  \"image\": {\"path\": \"" + dir +
        "/prom.out\", \"format\": \"elf\", "
        "\"file_bytes\": " +
        std::to_string(report.file_bytes) + "},\n");
    has("  \"target\": \"orva3\",\n  \"loader\": \"sectunpack\",\n");
    has("  \"prom\": {\"start\": 0, \"used\": " + std::to_string(report.prom_used) +
        ", \"capacity\": 65536, \"percent\": ");
    has("  \"loader_area\": {\"start\": 0, \"end\": " + std::to_string(report.sections[0].prom) +
        "},\n");
    has("    {\"name\": \".text\", \"address\": 1073741824, \"size\": " +
        std::to_string(report.sections[0].size) + ", \"stored\": ");
    has("\"compressed\": true, \"level\": \"default\", \"ratio\": ");
    has("  \"zero_fills\": [{\"address\": " + std::to_string(report.fills[0].address) +
        ", \"size\": " + std::to_string(report.fills[0].size) + "}],\n");
    has("  \"ram\": {\"start\": 1073741824, \"end\": 1075838976, \"app_start\": 1073741824, "
        "\"app_end\": " +
        std::to_string(report.app_end) +
        ", \"stack_top\": 1075838976, "
        "\"loader_data\": " +
        std::to_string(report.loader_data) +
        ", \"free\": " + std::to_string(report.loader_data - report.app_end) + "},\n");
    has("  \"entry\": " + std::to_string(report.entry) + ",\n");
    has("  \"boot_estimate\": {\"freq_mhz\": 50, \"instructions\": " +
        std::to_string(report.estimate.instructions) + ", \"loader_ms\": ");
    has("\"total_ms\": ");
    has("  \"verified\": true,\n  \"damaged\": null\n}\n");

    // No PROM size is known where nothing sets one up.
    ASSERT_EQ(run({"-agga4", FIXTURE_APP}).status, 0);
    EXPECT_NE(
        run({"--info", "--json", "prom.out"}).out.find("\"capacity\": null, \"percent\": null}"),
        std::string::npos);
}

// Instructions (and cycles) from reset to the first instruction in RAM.
uint64_t counted_instructions(const std::string &path, uint32_t ram_size, uint64_t *cycles)
{
    bootsim::BoardConfig config;
    config.ram_size = ram_size;
    config.reset_address = 0;
    bootsim::Simulator sim(config);
    std::vector<uint8_t> file;
    std::string error;
    if (!bootsim::read_file(path, &file, &error) || !sim.load(file, &error)) {
        ADD_FAILURE() << path << ": " << error;
        return 0;
    }
    const uint64_t limit = 400000000;
    while (sim.cpu().instructions() < limit) {
        const uint32_t pc = sim.cpu().pc();
        if (pc >= 0x40000000 && pc - 0x40000000 < ram_size) {
            *cycles = sim.cpu().cycles();
            return sim.cpu().instructions();
        }
        if (!sim.cpu().step()) {
            ADD_FAILURE() << path << ": " << sim.cpu().error_text();
            return 0;
        }
    }
    ADD_FAILURE() << path << ": no entry within " << limit << " instructions";
    return 0;
}

std::vector<uint8_t> large_code(size_t size)
{
    const std::string code = slurp(LARGE_CODE);
    EXPECT_GE(code.size(), size);
    return std::vector<uint8_t>(code.begin(), code.begin() + std::min(size, code.size()));
}

// Data of a real program's kind: tables of small numbers, text, zero runs.
std::vector<uint8_t> table_data(size_t size)
{
    std::mt19937 random(7);
    std::vector<uint8_t> data(size);
    for (size_t i = 0; i < size; i += 4) {
        const uint32_t kind = random() % 8;
        const uint32_t w = kind < 3   ? random() % 256
                           : kind < 5 ? 0
                           : kind < 6 ? random()
                                      : 0x20202020 + random() % 0x1a1a1a1a;
        for (size_t k = 0; k < 4 && i + k < size; ++k)
            data[i + k] = uint8_t(w >> (24 - 8 * k));
    }
    return data;
}

TEST_F(InfoTest, BootEstimateComesWithinFifteenPercentOfTheCount)
{
    ElfBuilder large;
    large.entry = 0x40000000;
    large.segment(0x40000000, large_code(1 << 20));
    large.segment(0x40100000, table_data(256 * 1024), 512 * 1024);
    {
        std::vector<uint8_t> bytes = large.bytes();
        spill(dir + "/large.elf", std::string(bytes.begin(), bytes.end()));
    }
    ElfBuilder random_data;
    random_data.entry = 0x40000000;
    {
        std::mt19937 random(3);
        std::vector<uint8_t> noise(200 * 1024);
        for (uint8_t &b : noise)
            b = uint8_t(random());
        random_data.segment(0x40000000, large_code(64 * 1024));
        random_data.segment(0x40010000, noise);
        std::vector<uint8_t> bytes = random_data.bytes();
        spill(dir + "/noise.elf", std::string(bytes.begin(), bytes.end()));
    }
    const uint32_t ram = 4u << 20;
    const struct {
        const char *name;
        std::vector<std::string> args;
    } cases[] = {
        {"demo", {DEMO_APP}},
        {"demo -nocomp", {"-nocomp", DEMO_APP}},
        {"demo -nomsg -nopnp", {"-nomsg", "-nopnp", DEMO_APP}},
        {"fixture", {FIXTURE_APP}},
        {"large", {"-ramsize", "4096", "-romsize", "1024", "large.elf"}},
        {"large -nocomp", {"-ramsize", "4096", "-romsize", "2048", "-nocomp", "large.elf"}},
        {"random data", {"-ramsize", "4096", "-romsize", "1024", "noise.elf"}},
        {"demo -maxcomp", {"-maxcomp", DEMO_APP}},
        {"large -maxcomp", {"-maxcomp", "-ramsize", "4096", "-romsize", "1024", "large.elf"}},
        {"large -maxcomp -mv8",
         {"-maxcomp", "-mv8", "-ramsize", "4096", "-romsize", "1024", "large.elf"}},
        {"random data -maxcomp", {"-maxcomp", "-ramsize", "4096", "-romsize", "1024", "noise.elf"}},
    };
    // ORVA images run the boot cached unless -nocache: the PROM's wait
    // states then fall on the first fetch of each instruction word only.
    for (const bool caches : {true, false}) {
        for (const auto &c : cases) {
            const std::string name = std::string(c.name) + (caches ? "" : " -nocache");
            SCOPED_TRACE(name);
            std::vector<std::string> args = c.args;
            if (!caches)
                args.insert(args.begin(), "-nocache");
            const Result r = run(args);
            ASSERT_EQ(r.status, 0) << r.err;
            uint64_t cycles = 0;
            const uint64_t counted = counted_instructions(dir + "/prom.out", ram, &cycles);
            const BootEstimate e = report_of("prom.out").estimate;
            const uint64_t estimated = e.instructions;
            const double estimated_cycles = (e.loader_ms + e.prom_ms) * e.freq_mhz * 1000;
            std::printf("%-31s counted %10llu estimated %10llu (%+.1f%%), cycles %11llu "
                        "(%+.1f%%)\n",
                        name.c_str(), static_cast<unsigned long long>(counted),
                        static_cast<unsigned long long>(estimated),
                        (double(estimated) - double(counted)) * 100 / double(counted),
                        static_cast<unsigned long long>(cycles),
                        (estimated_cycles - double(cycles)) * 100 / double(cycles));
            EXPECT_NEAR(double(estimated), double(counted), 0.15 * double(counted));
            // The simulator charges PROM wait states as -romws sets them.
            EXPECT_NEAR(estimated_cycles, double(cycles), 0.15 * double(cycles));
        }
    }
}

} // namespace
