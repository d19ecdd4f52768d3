// SPDX-License-Identifier: Apache-2.0 WITH LLVM-exception
// What bootkiln says about the images it writes, and bootkiln --info on
// them: figures against the files, every output format, damaged and foreign
// files, and the boot-time estimate against instructions counted on the
// board simulator.

#include "bootkilnrun.h"
#include "checksum.h"
#include "compressor.h"
#include "elfbuilder.h"
#include "elffile.h"
#include "image_loader.h"
#include "imageinfo.h"
#include "imageread.h"
#include "imagereport.h"
#include "promimage.h"
#include "simulator.h"
#include "textform.h"

#define KILN_BOOTIMAGE_LAYOUT_ONLY
#include "bootimage.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <sys/wait.h>
#include <unistd.h>

namespace
{

// Splits at '\n' and drops the terminator. A final newline adds no empty last line, but empty
// lines inside the text are kept: "a\n\nb\n" gives "a", "" and "b". Empty text gives an empty
// vector, so a caller that takes element [0] or [1] relies on the tool having printed something.
std::vector<std::string> lines_of(const std::string &text)
{
    std::vector<std::string> lines;
    size_t from = 0;
    while (from < text.size()) {
        size_t nl = text.find('\n', from);
        // An unterminated last line runs to the end of the text. `from` then becomes size + 1,
        // which ends the loop.
        if (nl == std::string::npos)
            nl = text.size();
        lines.push_back(text.substr(from, nl - from));
        from = nl + 1;
    }
    return lines;
}

// The report's lines about the image, without the lines naming the files
// and the stored settings, which --info prints and a build only with -v.
std::vector<std::string> report_body(const std::string &out)
{
    static const char *const left_out[] = {"bootkiln: ", "  verified:", "  rates ", "  timing ",
                                           "  memory ",  "  DDR ",      "  MEC ",   "  set-up ",
                                           "  multi ",   "  made by ",  "  input "};
    std::vector<std::string> body;
    for (const std::string &line : lines_of(out)) {
        // rfind with position 0 can match only at the very start of the line, so this is a prefix
        // test. A label further along a line does not drop it.
        if (std::none_of(std::begin(left_out), std::end(left_out),
                         [&](const char *start) { return line.rfind(start, 0) == 0; }))
            body.push_back(line);
    }
    return body;
}

// Gives each test a fresh folder under /tmp, so that files such as prom.out from one test cannot
// be mistaken for another's. Tests build through run(), then look at the result either through the
// tool's output or, with report_of(), through the reader called directly. Within one test the
// folder is shared, and a later build replaces the files of an earlier one that have the same
// name.
class InfoTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // mkdtemp writes the final name over the XXXXXX, so this has to be a writable array and
        // not a pointer to a literal.
        char pattern[] = "/tmp/bootkiln-info-XXXXXX";
        // A fatal failure in SetUp keeps GoogleTest from running the test body, so no test works
        // with an unset `dir`.
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
    }
    void TearDown() override
    {
        const std::string command = "rm -rf '" + dir + "'";
        EXPECT_EQ(std::system(command.c_str()), 0);
    }

    Result run(std::vector<std::string> args) { return run_bootkiln(dir, std::move(args)); }

    // Reads an image in this process, without starting the tool. A function that returns a value
    // cannot use ASSERT, so a failed read is recorded and the caller goes on with whatever the
    // report holds. Tests that expect a refusal call read_image_report themselves.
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
    // The target is big-endian: bytes 40 00 00 10 make 0x40000010. The casts come before the
    // shifts because a plain uint8_t is promoted to signed int, where a shift by 24 can reach the
    // sign bit. A failed read gives 0, with the failure already recorded.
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
    // The nine digits are the customary check input for CRC-32, and 0xcbf43926 is the published
    // result. This pins the variant before the comparison with the loop below.
    const std::string check = "123456789";
    EXPECT_EQ(crc32_of(reinterpret_cast<const unsigned char *>(check.data()), check.size()),
              0xcbf43926u);
    // Lengths 0 to 40 take in up to five whole eight-byte steps with every possible remainder. The
    // fixed seed keeps a failure repeatable.
    std::vector<unsigned char> bytes(40);
    std::mt19937 random(7);
    for (unsigned char &b : bytes)
        b = static_cast<unsigned char>(random());
    for (size_t size = 0; size <= bytes.size(); ++size) {
        // A bit-at-a-time reference with no tables: start from all ones, shift right through the
        // reflected polynomial, invert at the end. It shares nothing with crc32_of, so a mistake
        // there cannot cancel out here.
        uint32_t crc = 0xffffffffu;
        for (size_t i = 0; i < size; ++i) {
            crc ^= bytes[i];
            for (int k = 0; k < 8; ++k)
                crc = crc & 1 ? 0xedb88320u ^ (crc >> 1) : crc >> 1;
        }
        EXPECT_EQ(crc32_of(bytes.data(), size), crc ^ 0xffffffffu) << size;
        // The balance word takes four bytes, so shorter lengths have no room for it. At size 40
        // the places tried are 0, 18 and 36, which leaves nothing before the word, bytes on both
        // sides, and nothing after it. At size 4 all three places are 0.
        if (size >= 4) {
            // The balance word, anywhere, makes the whole come out as asked.
            for (const size_t at : {size_t(0), (size - 4) / 2, size - 4}) {
                std::vector<unsigned char> balanced = bytes;
                // The word is worked out from the CRC of the bytes before it, the bytes after it
                // and the wanted result. The four bytes it replaces are not passed in. The wanted
                // value changes with the size, so a constant answer could not pass.
                const auto word = crc32_balance(crc32_of(bytes.data(), at), bytes.data() + at + 4,
                                                size - at - 4, 0x12345678u + uint32_t(size));
                std::copy(word.begin(), word.end(), balanced.begin() + long(at));
                EXPECT_EQ(crc32_of(balanced.data(), size), 0x12345678u + uint32_t(size))
                    << size << " at " << at;
            }
        }
    }
}

// Known answers of FIPS 180-4's examples, and a message across many blocks
// fed in uneven pieces against the same message whole.
TEST(ImageInfo, Sha256IsTheStandardOne)
{
    auto digest = [](const std::string &text) {
        Sha256 sha;
        sha.add(reinterpret_cast<const unsigned char *>(text.data()), text.size());
        return sha.hex_digest();
    };
    EXPECT_EQ(digest(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(digest("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(digest("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
              "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
    const std::string million(1000000, 'a');
    EXPECT_EQ(digest(million), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
    Sha256 pieces;
    // The piece lengths run 1, 4, 13, 40, 121, 165, 98 and so on, never above 199, so the pieces
    // end at changing places within the 64-byte blocks. The comma matters: `at` moves on by the
    // old n before n changes. The std::min cuts the last piece to what is left.
    for (size_t at = 0, n = 1; at < million.size(); at += n, n = n * 3 % 199 + 1)
        pieces.add(reinterpret_cast<const unsigned char *>(million.data()) + at,
                   std::min(n, million.size() - at));
    EXPECT_EQ(pieces.hex_digest(), digest(million));
}

// Holds the report against sources that do not depend on it: the files on disk, the section table
// inside the image, and the segments of the application that went in. The compressed and the
// uncompressed build go through the same checks.
TEST_F(InfoTest, ReportFiguresMatchTheFilesAndTheTable)
{
    for (const bool compressed : {true, false}) {
        SCOPED_TRACE(compressed ? "compressed" : "-nocomp");
        std::vector<std::string> args = {"--binary", "prom.bin", "-romsize", "64", FIXTURE_APP};
        if (!compressed)
            args.insert(args.begin(), "-nocomp");
        const Result r = run(args);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(lines_of(r.out)[0], "bootkiln: wrote " + dir +
                                          "/prom.out (ELF image for ORVA3), SHA-256 " +
                                          sha256_of_file(dir + "/prom.out"));
        EXPECT_EQ(lines_of(r.out)[1], "bootkiln: wrote " + dir +
                                          "/prom.bin (raw binary), SHA-256 " +
                                          sha256_of_file(dir + "/prom.bin"));

        const ImageReport report = report_of("prom.out");
        const std::string binary = slurp(dir + "/prom.bin");
        // The raw binary is one stretch from the PROM's first address, gaps included, so its file
        // size is the PROM space used.
        EXPECT_EQ(report.prom_used, binary.size());
        // The CRC stated is that of the whole binary, as a PROM programmer reads it back.
        EXPECT_EQ(report.crc32,
                  crc32_of(reinterpret_cast<const unsigned char *>(binary.data()), binary.size()));
        // The second address is exclusive: it is the binary's size, one past the last byte
        // covered.
        EXPECT_NE(r.out.find("  CRC-32  " + hex(report.crc32) +
                             " of the PROM bytes 0x00000000 to " + hex(uint32_t(binary.size())) +
                             "\n"),
                  std::string::npos);
        EXPECT_EQ(report.file_bytes, slurp(dir + "/prom.out").size());
        // -romsize counts kilobytes, so 64 stands for the 65536 bytes that the PROM line prints as
        // well.
        EXPECT_EQ(report.prom_capacity, 64u * 1024);
        char used[160];
        // The percentage is of the capacity, to one decimal: a binary of 16384 bytes would print
        // 25.0%.
        std::snprintf(used, sizeof used, "  PROM    0x00000000: %zu bytes of 65536 (%.1f%%)",
                      binary.size(), binary.size() * 100.0 / 65536);
        EXPECT_NE(r.out.find(used), std::string::npos) << r.out;

        ElfFile image, app;
        std::string error;
        ASSERT_TRUE(read_elf_file(dir + "/prom.out", &image, &error)) << error;
        ASSERT_TRUE(read_elf_file(FIXTURE_APP, &app, &error)) << error;
        ASSERT_EQ(report.sections.size(), app.segments.size());
        // `sections` is the symbol of the loader's table, and at() throws if the image lacks it.
        // Entries are 32 bytes each and follow the order of the application's segments, so entry i
        // starts at table + 32 * i, and its second word, at + 4, is the PROM address of the stored
        // bytes.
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
            // Compressing the segment again here tells what to expect: an empty stream means that
            // compression did not pay. The report may say "compressed" only if the build
            // compresses and the stream is not empty.
            EXPECT_EQ(s.compressed, compressed && !stream.empty());
            if (!s.compressed) {
                // Bytes stored as they are get rounded up to a whole word: a segment of 0x401
                // bytes takes 0x404.
                EXPECT_EQ(s.stored, (seg.bytes.size() + 3) & ~3u);
            }
            EXPECT_LT(s.stored, binary.size());
            // memsz and not the byte count, so that memory the loader only clears counts towards
            // the application's end.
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
        // Together with the line above, this bounds the loader's data from both sides: below the
        // stack top, but by no more than 4096 + 4096 + 96 = 8288 bytes. With the top at 0x40200000
        // it may start no lower than 0x401fdfa0.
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
    // 0x400 bytes come from the file and 0x800 are taken in memory, so the image also has a
    // zero-fill, from 0x02000400 on. The clock word at + 0x7e0 still falls inside the segment's
    // memory.
    b.segment(0x02000000, std::vector<uint8_t>(0x400, 0x01), 0x800);
    const std::vector<uint8_t> bytes = b.bytes();
    std::ofstream(dir + "/erc32.elf", std::ios::binary)
        .write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));
    // The bare name is enough, because the tests hand the tool file names relative to `dir`.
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
        // An empty string stands for a build without -romsize, which has to show the default
        // capacity.
        if (*romsize)
            args.insert(args.begin(), {"-romsize", romsize});
        const Result r = run(args);
        ASSERT_EQ(r.status, 0) << r.err;
        const uint32_t capacity = *romsize ? 256 * 1024 : 512 * 1024;
        EXPECT_NE(r.out.find(" of " + std::to_string(capacity) + " ("), std::string::npos) << r.out;
        // The clock follows from -freq 20 as 20000000 Hz, and the address from the first section:
        // 0x02000000 + 0x7e0 = 0x020007e0.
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
    // The first list has its type written out because the loop's element type is deduced from it.
    // The braced lists after it are then converted to that type.
    for (const std::vector<std::string> &options :
         {std::vector<std::string>{},
          {"-nocomp", "-freq", "40", "-romws", "2"},
          {"-erc32", "-ramsize", "1024", "-stack", "0x02100000"},
          {"-v"}}) {
        std::vector<std::string> args = options;
        for (const char *a : {"--binary", "prom.bin", "--srec", "prom.srec"})
            args.push_back(a);
        // An option set that starts with -erc32 needs the application linked for ERC32 RAM. The
        // emptiness test comes first because options[0] does not exist in the default set.
        args.push_back(!options.empty() && options[0] == "-erc32" ? erc32 : FIXTURE_APP);
        const Result build = run(args);
        ASSERT_EQ(build.status, 0) << build.err;
        const bool verbose = !options.empty() && options[0] == "-v";
        for (const char *file : {"prom.out", "prom.bin", "prom.srec"}) {
            SCOPED_TRACE(std::string(file) + (options.empty() ? "" : " " + options[0]));
            std::vector<std::string> info_args = {"--info", file};
            // A verbose build is compared with a verbose --info, so that both sides print the same
            // amount of detail.
            if (verbose)
                info_args.push_back("-v");
            const Result info = run(info_args);
            EXPECT_EQ(info.status, 0) << info.err;
            EXPECT_EQ(report_body(info.out), report_body(build.out));
            // Looked for in the full output, since report_body drops the "verified" line before
            // the comparison.
            EXPECT_NE(info.out.find("  verified: every byte sound\n"), std::string::npos);
            EXPECT_EQ(info.err, "");
        }
    }
    // The prom.bin read here is the one the last option set, -v, wrote, so the expected target is
    // ORVA3. A new option set added at the end of the list for another target would change this
    // line.
    EXPECT_EQ(lines_of(run({"--info", "prom.bin"}).out)[0],
              "bootkiln: " + dir + "/prom.bin: raw binary image for ORVA3, " +
                  std::to_string(slurp(dir + "/prom.bin").size()) + " bytes, SHA-256 " +
                  sha256_of_file(dir + "/prom.bin"));
}

// What a changed PROM byte at `at` must be blamed on: the region it lies in.
struct Regions {
    // PROM addresses and not file offsets. The ranges are half-open: an end is the first address
    // that no longer belongs.
    uint32_t table = 0, table_end = 0, record = 0, record_end = 0, tail = 0, end = 0;
    std::vector<ImageReport::Section> sections;

    // The table runs one entry past the sections, for its end marker: two sections give 3 * 32 =
    // 96 bytes. The count comes from sound.sections because the member `sections` is declared last
    // and so is not yet initialised when table_end is.
    Regions(const ImageReport &sound, const std::string &binary)
        : table(sound.table), table_end(sound.table + 32 * uint32_t(sound.sections.size() + 1)),
          end(sound.check_end), sections(sound.sections)
    {
        // The descriptor is found by its tag, and prom_start turns the file offset into a PROM
        // address. The binary must hold the tag, and its first occurrence must be the descriptor
        // itself; a failed search is not caught here.
        record = uint32_t(binary.find("KILNINFO")) + sound.prom_start;
        const size_t r = record - sound.prom_start;
        // The descriptor states its own length as a big-endian half-word at bytes 14 and 15. The
        // casts to uint8_t keep a signed char from spreading its sign: bytes 00 90 give 144, where
        // 0x90 taken as signed would be -112.
        record_end = record + (uint32_t(uint8_t(binary[r + 14])) << 8 | uint8_t(binary[r + 15]));
        tail = record_end;
        // The tail starts after whichever ends last, the descriptor or a stored section. This
        // makes no assumption about the order in which they lie.
        for (const ImageReport::Section &s : sections)
            tail = std::max(tail, s.prom + s.stored);
    }
    // The damaged region's name as the report gives it; "descriptor" for
    // the record, which is refused as a whole.
    std::string of(uint32_t at) const
    {
        if (at < table)
            return "start-up code";
        if (at < table_end)
            return "section table";
        // The descriptor's bytes from the image CRC up to the end of the four-byte balance word
        // are an exception: a change there leaves the descriptor readable and is put down to the
        // image as a whole.
        if (at >= record && at < record_end)
            return at - record >= KILN_INFO_IMAGE_CRC_AT && at - record < KILN_INFO_BALANCE_AT + 4
                       ? "image"
                       : "descriptor";
        for (const ImageReport::Section &s : sections) {
            if (at >= s.prom && at < s.prom + s.stored)
                return s.name;
        }
        // What belongs to no region is boot code data from the tail on, and padding before it.
        return at >= tail ? "boot code data" : "padding";
    }
};

// Every region of the PROM bytes, changed, is caught and named: a sample of
// the start-up code and of the tail, every byte of the table (each field of
// each entry), of the descriptor, of every stored section and of the
// padding between them.
TEST_F(InfoTest, DamagedImagesNameTheDamagedRegion)
{
    for (const bool compressed : {true, false}) {
        SCOPED_TRACE(compressed ? "compressed" : "-nocomp");
        std::vector<std::string> args = {"--binary", "prom.bin", FIXTURE_APP};
        if (!compressed)
            args.insert(args.begin(), "-nocomp");
        ASSERT_EQ(run(args).status, 0);
        const ImageReport sound = report_of("prom.bin");
        const std::string binary = slurp(dir + "/prom.bin");
        // The loop below turns addresses into indexes with at - prom_start, which stays in range
        // only if the binary covers exactly prom_start to check_end.
        ASSERT_EQ(sound.check_end - sound.prom_start, binary.size());
        const Regions regions(sound, binary);
        std::map<std::string, int> seen;
        for (uint32_t at = sound.prom_start; at < sound.check_end; ++at) {
            const std::string region = regions.of(at);
            // Each pass writes and reads a whole file, so the two large regions are sampled at
            // every fifth address. The small ones are tried byte by byte.
            if ((region == "start-up code" || region == "boot code data") && at % 5 != 0)
                continue;
            std::string damaged = binary;
            // The exclusive or with a non-zero value always changes the byte: the top bit where
            // the address divides by 3, otherwise the lowest. As 3 and 5 share no factor, the
            // sampled regions get both kinds: address 15 the top bit, address 5 the lowest.
            damaged[at - sound.prom_start] ^= char(at % 3 == 0 ? 0x80 : 0x01);
            spill(dir + "/damaged.bin", damaged);
            ImageReport report;
            std::string error;
            const bool read = read_image_report(dir + "/damaged.bin", &report, &error);
            ++seen[region];
            // A changed descriptor leaves nothing to measure the rest by, so the read itself
            // fails. Damage elsewhere still gives a readable report, with `verified` false and the
            // region named.
            if (region == "descriptor") {
                EXPECT_FALSE(read) << "byte " << hex(at);
                EXPECT_NE(error.find("image descriptor"), std::string::npos) << error;
                continue;
            }
            ASSERT_TRUE(read) << hex(at) << ": " << error;
            EXPECT_FALSE(report.verified) << region << " byte " << hex(at);
            EXPECT_EQ(report.damaged, region) << "byte " << hex(at) << ": " << report.damage_text;
        }
        // Guards against a loop that passes because it never reached a region. "padding" is not in
        // the list, so an image without any still passes.
        for (const char *region :
             {"start-up code", "section table", "descriptor", "image", "boot code data", ".text"})
            EXPECT_GT(seen[region], 0) << region;
    }

    // The tool's answer for the last one.
    const Result r = run({"--info", "damaged.bin"});
    // damaged.bin is what the final pass left behind: the -nocomp image with a changed byte near
    // its end. That is why the region named is the boot code data.
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err.rfind("bootkiln: error: damaged.bin: the boot code data is damaged: ", 0), 0u)
        << r.err;
    const Result json = run({"--info", "--json", "damaged.bin"});
    EXPECT_EQ(json.status, 2);
    EXPECT_NE(json.out.find("\"verified\": false,"), std::string::npos) << json.out;
    EXPECT_NE(json.out.find("\"damage_region\": \"boot code data\","), std::string::npos);

    // The table's end marker overwritten: the table runs on.
    const ImageReport sound = report_of("prom.bin");
    std::string binary = slurp(dir + "/prom.bin");
    // The end entry follows the last section's, and offset 3 is the low byte of its first
    // big-endian word. With two sections that is 67 bytes into the table. Once the word is
    // changed, the entry no longer marks the end.
    binary[sound.table + 32 * sound.sections.size() - sound.prom_start + 3] = 0x10;
    spill(dir + "/table.bin", binary);
    EXPECT_EQ(report_of("table.bin").damaged, "section table");
    EXPECT_EQ(run({"--info", "table.bin"})
                  .err.rfind("bootkiln: error: table.bin: the section "
                             "table is damaged: its end entry at ",
                             0),
              0u);

    // The descriptor's clock word changed.
    std::string clock = slurp(dir + "/prom.bin");
    const size_t record = clock.find("KILNINFO");
    ASSERT_NE(record, std::string::npos);
    // One flipped bit is enough to break the descriptor's own CRC. `record` is a file offset here,
    // so the expected message adds prom_start to get the address that the tool prints.
    clock[record + 71] ^= 1;
    spill(dir + "/clock.bin", clock);
    const Result changed = run({"--info", "clock.bin"});
    EXPECT_EQ(changed.status, 2);
    EXPECT_EQ(changed.err, "bootkiln: error: clock.bin: damaged image descriptor at " +
                               hex(uint32_t(record) + sound.prom_start) + " (CRC mismatch)\n");

    // A binary cut short inside its stored sections.
    spill(dir + "/short.bin", slurp(dir + "/prom.bin").substr(0, sound.sections.back().prom + 8));
    std::string why;
    ImageReport report;
    EXPECT_FALSE(read_image_report(dir + "/short.bin", &report, &why));
    EXPECT_EQ(why.rfind("the image is cut short", 0), 0u) << why;
}

// Runs of bytes in any order: touching ones join, a lookup finds the bytes
// in their run or nothing, and two runs that claim one byte are refused.
TEST(PromImage, RunsJoinAndAreFoundByAddress)
{
    PromImage image;
    const uint8_t bytes[] = {1, 2, 3, 4, 5, 6, 7, 8};
    ASSERT_TRUE(image.add(0x100, bytes, 4));
    ASSERT_TRUE(image.add(0x104, bytes + 4, 4)); // joined as it comes
    ASSERT_TRUE(image.add(0x10, bytes, 2));
    ASSERT_TRUE(image.add(0x12, bytes + 2, 2)); // joined once sorted
    ASSERT_TRUE(image.add(0x200, bytes, 1));
    // Two bytes from 0xffffffff would need an address past the 32-bit range, so add refuses them.
    // The runs counted below show that nothing was kept of them.
    EXPECT_FALSE(image.add(0xffffffff, bytes, 2)) << "past 4 GiB";
    uint32_t overlap = 0;
    ASSERT_TRUE(image.finish(&overlap));
    // What is left is 0x10 to 0x13, 0x100 to 0x107, and the single byte at 0x200.
    ASSERT_EQ(image.runs().size(), 3u);
    uint32_t word = 0;
    // The word at 0x102 takes two bytes from each of two add calls, 03 04 and 05 06, so it can be
    // read only if the runs were truly joined.
    EXPECT_TRUE(image.word(0x102, &word));
    EXPECT_EQ(word, 0x03040506u);
    EXPECT_TRUE(image.word(0x10, &word));
    EXPECT_EQ(word, 0x01020304u);
    // Four bytes from 0x106 would reach 0x109, but the run ends at 0x107. The lookup gives null
    // and not a pointer to fewer bytes than were asked for.
    EXPECT_EQ(image.at(0x106, 4), nullptr) << "runs past its run";
    EXPECT_EQ(image.at(0x14, 1), nullptr) << "between runs";
    EXPECT_EQ(image.at(0x0f, 1), nullptr) << "before every run";
    ASSERT_NE(image.at(0x200, 1), nullptr);

    PromImage twice;
    twice.add(0x100, bytes, 8);
    twice.add(0x104, bytes, 2);
    // The runs cover 0x100 to 0x107 and 0x104 to 0x105. finish refuses them and hands back 0x104,
    // the first byte claimed twice.
    EXPECT_FALSE(twice.finish(&overlap));
    EXPECT_EQ(overlap, 0x104u);
}

// A table and a stream header that agree on a section of 64 MB, every
// check word made to match: refused from the stream's length, before any
// buffer of that size is made.
TEST_F(InfoTest, SizesNoStreamCanHoldAreRefusedBeforeDecoding)
{
    ASSERT_EQ(run({"--binary", "prom.bin", DEMO_APP}).status, 0);
    const ImageReport sound = report_of("prom.bin");
    ASSERT_TRUE(sound.sections[0].compressed);
    std::string bin = slurp(dir + "/prom.bin");
    std::vector<uint8_t> bytes(bin.begin(), bin.end());
    // Writes a big-endian word, taking the PROM address as an index, which holds because this
    // image starts at 0.
    auto put = [&](uint32_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            bytes[at + i] = uint8_t(v >> (24 - 8 * i));
    };
    const uint32_t record = uint32_t(bin.find("KILNINFO"));
    const uint32_t fills = uint32_t(sound.fills.size());
    const ImageReport::Section &text = sound.sections[0];
    // The table stores a section's size less one, while the stream's header, at + 12, stores the
    // size itself. So 0x03ffffff here and 0x04000000 below both say 67108864 bytes. If they
    // disagreed, the image could be refused for that instead of for the impossible length.
    put(sound.table + 8, 0x03ffffffu);
    put(text.prom + 12, 0x04000000u);
    // The section CRCs follow the descriptor's fixed part and its eight-byte zero-fill entries,
    // and the first one belongs to section 0. It covers the stored stream, so it must be taken
    // after the header was patched, and before seal_prom settles the remaining check words.
    put(record + KILN_INFO_FIXED_SIZE + 8 * fills, crc32_of(bytes.data() + text.prom, text.stored));
    PromImage prom;
    // `bytes` is moved from here, so neither it nor `put` may be used afterwards. The sealed image
    // is read back from `prom`.
    prom.adopt(0, std::move(bytes));
    std::string error;
    ASSERT_TRUE(seal_prom(&prom, record, &error)) << error;
    spill(dir + "/huge.bin", std::string(prom.data(), prom.data() + prom.runs().front().size));
    const ImageReport report = report_of("huge.bin");
    EXPECT_EQ(report.damaged, ".text");
    EXPECT_EQ(report.damage_text, "its 67108864 bytes are more than a stream of " +
                                      std::to_string(text.stored) + " bytes can hold");
}

TEST_F(InfoTest, FilesThatAreNoBootkilnImageAreRefused)
{
    std::mt19937 random(12);
    std::string noise(20000, '\0');
    for (char &c : noise)
        c = char(random());
    spill(dir + "/noise.bin", noise);
    spill(dir + "/empty.bin", "");
    // The count 0x13, the address 0 and sixteen bytes of 0xFF add up to 0x1003. The checksum is
    // the complement of the low byte 03, which is FC, so the 00 at the end of this record is
    // wrong.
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
        // Status 2 stands for a file that cannot be accepted as a sound image. Wrong use of the
        // options gives 1, as the tests further down show. Standard output stays empty, so a
        // script never takes half a report for a whole one.
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "bootkiln: error: " + c.file + ": " + c.message + "\n");
    }
    EXPECT_EQ(run({"--info"}).err, "bootkiln: error: --info: no image file given\n");
}

// The agreed JSON object: every field, numbers as numbers.
TEST_F(InfoTest, JsonHasTheAgreedShape)
{
    ASSERT_EQ(run({"-romsize", "64", FIXTURE_APP}).status, 0);
    const Result r = run({"--info", "--json", "prom.out"});
    ASSERT_EQ(r.status, 0) << r.err;
    const ImageReport report = report_of("prom.out");
    const std::string &j = r.out;
    // The fragments carry their punctuation, indentation and line ends, so each one fixes the
    // order and nesting of the fields inside it. How the fragments follow one another is not
    // checked.
    auto has = [&](const std::string &text) {
        EXPECT_NE(j.find(text), std::string::npos) << text << "\n" << j;
    };
    has("{\n  \"image\": {\"path\": \"" + dir +
        "/prom.out\", \"format\": \"elf\", "
        "\"file_bytes\": " +
        std::to_string(report.file_bytes) + ", \"sha256\": \"" + report.sha256 + "\"},\n");
    has("  \"target\": \"orva3\",\n  \"loader\": \"sectunpack\",\n");
    has("  \"prom\": {\"start\": 0, \"used\": " + std::to_string(report.prom_used) +
        ", \"capacity\": 65536, \"percent\": ");
    has(", \"crc32\": " + std::to_string(report.crc32) +
        ", \"crc_start\": 0, \"crc_end\": " + std::to_string(report.check_end) + "},\n");
    // The loader's area ends where the first stored section begins.
    has("  \"loader_area\": {\"start\": 0, \"end\": " + std::to_string(report.sections[0].prom) +
        "},\n");
    has("    {\"name\": \".text\", \"address\": 1073741824, \"size\": " +
        std::to_string(report.sections[0].size) + ", \"stored\": ");
    has("\"compressed\": true, \"level\": \"default\", \"ratio\": ");
    has("  \"zero_fills\": [{\"address\": " + std::to_string(report.fills[0].address) +
        ", \"size\": " + std::to_string(report.fills[0].size) + "}],\n");
    // The addresses are in decimal: 1073741824 is 0x40000000 and 1075838976 is 0x40200000, 2 MB
    // apart. "free" is the gap between the application's end and the start of the loader's data.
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
        run({"--info", "--json", "prom.out"}).out.find("\"capacity\": null, \"percent\": null, "),
        std::string::npos);
}

// --info shows what the image stores of the options and of its making, in
// text and JSON; it takes no build option; a section name's control bytes
// are escaped in the text as in file names.
TEST_F(InfoTest, InfoShowsEverySettingStored)
{
    // Nearly every setting differs from its default, so that a value that was not stored could not
    // pass by matching the default.
    ASSERT_EQ(run({"-baud",    "38400", "-romws",     "2",          "-romwidth",  "32",
                   "-ramws",   "1",     "-nomsg",     "-edac",      "-nocache",   "-selfcheck",
                   "continue", "-mp",   "-mpentry",   "2",          "0x40000000", "0x40000000",
                   "-mpstack", "2",     "0x40200000", "0x40100000", FIXTURE_APP})
                  .status,
              0);
    const Result text = run({"--info", "prom.out"});
    ASSERT_EQ(text.status, 0) << text.err;
    const std::vector<std::string> lines = lines_of(text.out);
    // Returns the first line with the given start. If there is none, it returns a text that names
    // the missing label, so that the failed comparison says which line was absent.
    auto line = [&](const std::string &start) {
        for (const std::string &l : lines) {
            if (l.rfind(start, 0) == 0)
                return l;
        }
        return "(no line " + start + ")";
    };
    EXPECT_EQ(line("  rates"), "  rates   50 MHz clock, console 38400 baud (UART scaler 162)");
    EXPECT_EQ(line("  timing"),
              "  timing  PROM 32 bits wide, 2 wait states; RAM 32 bits wide, 1 read and 1 write "
              "wait states");
    // Only the start is compared, up to the "0x". The register values after it are left open.
    EXPECT_EQ(line("  memory").rfind("  memory  controller at 0x80000000: 0x", 0), 0u);
    EXPECT_EQ(line("  set-up"), "  set-up  messages off (-nomsg), plug-and-play scan, EDAC (RAM "
                                "cleared), caches off (-nocache) while loading, self-check "
                                "(continue)");
    EXPECT_EQ(line("  multi"), "  multi   2 processors, entries 0x40000000 0x40000000, stacks "
                               "0x40200000 0x40100000");
    EXPECT_EQ(line("  made by").rfind("  made by bootkiln ", 0), 0u);
    EXPECT_NE(line("  made by").find("; GNU ld"), std::string::npos) << line("  made by");
    const std::string sha = sha256_of_file(FIXTURE_APP);
    EXPECT_EQ(line("  input"), std::string("  input   ") + FIXTURE_APP + "  SHA-256 " + sha);

    const std::string json = run({"--info", "--json", "prom.out"}).out;
    // The same settings as in the text above, with addresses in decimal: 1074790400 is 0x40100000,
    // the second processor's stack.
    for (const std::string &field :
         {std::string("\"settings\": {\"freq_mhz\": 50, \"baud\": 38400, \"uart_scaler\": 162,"),
          std::string("\"prom\": {\"width\": 32, \"wait_states\": 2}, \"ram\": {\"width\": 32, "
                      "\"read_wait_states\": 1, \"write_wait_states\": 1}"),
          std::string("\"messages\": false, \"init\": true, \"pnp_scan\": true, \"edac\": true, "
                      "\"caches\": false, \"selfcheck\": \"continue\""),
          std::string("\"multiprocessor\": {\"processors\": 2, \"entries\": [1073741824, "
                      "1073741824], \"stacks\": [1075838976, 1074790400], \"further_uarts\": "
                      "[]}"),
          std::string("\"made_by\": {\"generator\": \"bootkiln "),
          "\"inputs\": [{\"name\": \"" + std::string(FIXTURE_APP) + "\", \"sha256\": \"" + sha +
              "\"}]"})
        EXPECT_NE(json.find(field), std::string::npos) << field << "\n" << json;

    // ERC32: the MEC's fields, and its UART's scaler.
    ASSERT_EQ(run({"-erc32", "-ramsize", "1024", "-stack", "0x02100000", erc32_app(dir)}).status,
              0);
    const Result erc32 = run({"--info", "prom.out"});
    EXPECT_NE(erc32.out.find("\n  MEC     memory configuration 0x00080800, wait states "),
              std::string::npos)
        << erc32.out;
    EXPECT_NE(erc32.out.find("\n  rates   50 MHz clock, console 19200 baud (UART scaler 80)\n"),
              std::string::npos);

    // A usage error, hence status 1, although the image itself is good. The message lists the
    // options in an order of its own: -o comes before -freq, which was given first.
    const Result refused = run({"--info", "-freq", "10", "-o", "zz.prom", "prom.out"});
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.err, "bootkiln: error: --info: only reads an image, and takes no build "
                           "options: -o -freq\n");
    EXPECT_EQ(refused.out, "");

    // A section name with control bytes, the image otherwise sound.
    ASSERT_EQ(run({"--binary", "prom.bin", DEMO_APP}).status, 0);
    const ImageReport sound = report_of("prom.bin");
    std::string bin = slurp(dir + "/prom.bin");
    // The name field starts 16 bytes into the first table entry. Six bytes replace six, ".text"
    // and the byte after it, so no address in the image moves. The explicit length 6 fixes how
    // many characters the string takes.
    bin.replace(sound.table + 16, 6, std::string(".t\ne\033t", 6));
    PromImage prom;
    prom.adopt(0, std::vector<uint8_t>(bin.begin(), bin.end()));
    std::string error;
    // The table is covered by the image's check words. Without sealing it again, --info would
    // report damage and end with status 2 instead of showing the name.
    ASSERT_TRUE(seal_prom(&prom, uint32_t(bin.find("KILNINFO")), &error)) << error;
    spill(dir + "/named.bin", std::string(prom.data(), prom.data() + prom.runs().front().size));
    const Result named = run({"--info", "named.bin"});
    EXPECT_EQ(named.status, 0) << named.err;
    EXPECT_NE(named.out.find("\n  .t\\012e\\033t  "), std::string::npos) << named.out;
    EXPECT_NE(run({"--info", "--json", "named.bin"}).out.find("\"name\": \".t\\u000ae\\u001bt\""),
              std::string::npos);
}

// For scripts: -q prints nothing on success and still the error; a build
// with --json prints what --info --json says of the image written, and the
// files written, even with -v.
TEST_F(InfoTest, QuietAndJsonBuildsForScripts)
{
    const Result quiet = run({"-q", "-v", "--binary", "prom.bin", FIXTURE_APP});
    EXPECT_EQ(quiet.status, 0) << quiet.err;
    EXPECT_EQ(quiet.out, "");
    EXPECT_EQ(quiet.err, "");
    const Result refused = run({"-q", "-stack", "0x50000000", FIXTURE_APP});
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.out, "");
    EXPECT_EQ(refused.err.rfind("bootkiln: error: -stack: ", 0), 0u) << refused.err;

    const Result json =
        run({"--json", "-v", "--binary", "prom.bin", "--srec", "prom.srec", FIXTURE_APP});
    ASSERT_EQ(json.status, 0) << json.err;
    const std::string written =
        "  \"written\": [\n    {\"path\": \"" + dir + "/prom.out\", \"format\": \"elf\", " +
        "\"sha256\": \"" + sha256_of_file(dir + "/prom.out") + "\"},\n    {\"path\": \"" + dir +
        "/prom.bin\", \"format\": \"binary\", \"sha256\": \"" + sha256_of_file(dir + "/prom.bin") +
        "\"},\n    {\"path\": \"" + dir + "/prom.srec\", \"format\": \"srec\", \"sha256\": \"" +
        sha256_of_file(dir + "/prom.srec") + "\"}\n  ],\n";
    // The block is looked up as one piece, which fixes the order of the files: ELF, binary,
    // S-record. With the block cut out, the rest must equal the output of --info --json byte for
    // byte, so anything that -v added would show up here.
    const size_t at = json.out.find(written);
    ASSERT_NE(at, std::string::npos) << json.out;
    EXPECT_EQ(json.out.substr(0, at) + json.out.substr(at + written.size()),
              run({"--info", "--json", "prom.out"}).out);
}

// An image no PROM size was checked against says so: a warning on standard
// error (with -q too), the report's PROM line, and the JSON's warnings.
TEST_F(InfoTest, UncheckedImagesAreNeverSilent)
{
    const struct {
        const char *name;
        std::vector<std::string> args;
        const char *warning; // empty: checked
    } cases[] = {
        {"size 0", {"-romsize", "0"}, "-romsize 0 says the PROM's size is not known"},
        {"AGGA4", {"-agga4"}, "no PROM size is known for AGGA4; give -romsize"},
        {"beyond the PROM area",
         {"-rstaddr", "0x20000000"},
         "-rstaddr 0x20000000 lies beyond the PROM area"},
        {"checked", {}, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args = c.args;
        // With -q the build prints no report, so whatever reaches standard error is the warning
        // alone, and the checked case must leave it empty.
        args.insert(args.begin(), "-q");
        args.push_back(FIXTURE_APP);
        const Result r = run(args);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, "");
        const bool checked = !*c.warning;
        EXPECT_EQ(r.err,
                  checked
                      ? ""
                      : "bootkiln: warning: no PROM-size check: " + std::string(c.warning) + "\n");
        // The second line of --info is the PROM line; the first names the file.
        const std::string prom_line = lines_of(run({"--info", "prom.out"}).out)[1];
        // The note must appear when there was a warning and must be absent when there was none, so
        // one comparison covers both directions.
        EXPECT_EQ(prom_line.find(" (no PROM-size check); ") != std::string::npos, !checked)
            << prom_line;
        EXPECT_NE(run({"--info", "--json", "prom.out"})
                      .out.find(checked ? "  \"warnings\": [],\n"
                                        : "  \"warnings\": [\"no PROM-size check\"],\n"),
                  std::string::npos);
    }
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
    // Bounds the run, so that a loader stuck in a loop ends in a failure and not in a test that
    // hangs.
    const uint64_t limit = 400000000;
    while (sim.cpu().instructions() < limit) {
        const uint32_t pc = sim.cpu().pc();
        // Checked before the step, so the application's first instruction is not counted. Any
        // fetch from RAM ends the count, so it measures the whole boot only while the loader
        // itself runs from PROM. Comparing the difference with ram_size avoids adding the size to
        // the base. `cycles` is set only here; on a failure the caller's value stays.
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
    // The std::min keeps the range inside the file if it is shorter than asked; the check above
    // has already recorded that.
    return std::vector<uint8_t>(code.begin(), code.begin() + std::min(size, code.size()));
}

// Data of a real program's kind: tables of small numbers, text, zero runs.
std::vector<uint8_t> table_data(size_t size)
{
    std::mt19937 random(7);
    std::vector<uint8_t> data(size);
    for (size_t i = 0; i < size; i += 4) {
        const uint32_t kind = random() % 8;
        // Out of eight kinds, three give a number below 256, two give zero, one gives a random
        // word, and two give words from 0x20202020 to 0x3a3a3a39, whose top byte is a space, a
        // digit or punctuation. The fixed seed makes the data, and so the counts, the same in
        // every run.
        const uint32_t w = kind < 3   ? random() % 256
                           : kind < 5 ? 0
                           : kind < 6 ? random()
                                      : 0x20202020 + random() % 0x1a1a1a1a;
        // Stores the word big-endian, so small numbers begin with zero bytes: 5 becomes 00 00 00
        // 05. The second condition stops inside the last word if the size is not a multiple of
        // four.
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
    // The data starts right after the 1 MB of code. Its 256 kB grow to 512 kB in memory, so the
    // boot also has 256 kB to clear, which the estimate must account for.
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
        // Random bytes hardly compress, so here the estimate cannot rest on a usual compression
        // ratio.
        random_data.segment(0x40010000, noise);
        std::vector<uint8_t> bytes = random_data.bytes();
        spill(dir + "/noise.elf", std::string(bytes.begin(), bytes.end()));
    }
    // The same 4 MB that -ramsize 4096 gives the larger cases. The uncompressed large image also
    // needs -romsize 2048, since its 1024 + 256 kB of stored bytes do not fit in 1024 kB.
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
            // A millisecond at 1 MHz is 1000 cycles, so 2 ms at 50 MHz make 100000. The loader's
            // own time and the PROM's share are added, because the simulator's cycle count
            // includes both.
            const double estimated_cycles = (e.loader_ms + e.prom_ms) * e.freq_mhz * 1000;
            // Printed for passing cases too, so that an estimate drifting towards the limit can be
            // seen before it fails.
            std::printf("%-31s counted %10llu estimated %10llu (%+.1f%%), cycles %11llu "
                        "(%+.1f%%)\n",
                        name.c_str(), static_cast<unsigned long long>(counted),
                        static_cast<unsigned long long>(estimated),
                        (double(estimated) - double(counted)) * 100 / double(counted),
                        static_cast<unsigned long long>(cycles),
                        (estimated_cycles - double(cycles)) * 100 / double(cycles));
            // The margin is relative to the count: for 1000000 counted instructions, 850000 to
            // 1150000 pass.
            EXPECT_NEAR(double(estimated), double(counted), 0.15 * double(counted));
            // The simulator charges PROM wait states as -romws sets them.
            EXPECT_NEAR(estimated_cycles, double(cycles), 0.15 * double(cycles));
        }
    }
}

// The self-check's term of the estimate: what -selfcheck adds, counted on
// the board simulator, small and large images.
TEST_F(InfoTest, SelfCheckEstimateMatchesItsCount)
{
    ElfBuilder large;
    large.entry = 0x40000000;
    large.segment(0x40000000, large_code(512 * 1024));
    {
        std::vector<uint8_t> bytes = large.bytes();
        spill(dir + "/large.elf", std::string(bytes.begin(), bytes.end()));
    }
    const struct {
        const char *name;
        std::vector<std::string> args;
    } cases[] = {
        {"demo", {DEMO_APP}},
        {"large -nocomp", {"-ramsize", "4096", "-romsize", "1024", "-nocomp", "large.elf"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Index 0 is the build without -selfcheck and index 1 the same build with it. Both write
        // prom.out, so each must be counted and read before the next build.
        uint64_t counted[2] = {0, 0}, estimated[2] = {0, 0}, cycles = 0;
        for (int check = 0; check < 2; ++check) {
            std::vector<std::string> args = c.args;
            if (check)
                args.insert(args.begin(), "-selfcheck");
            ASSERT_EQ(run(args).status, 0);
            counted[check] = counted_instructions(dir + "/prom.out", 4u << 20, &cycles);
            estimated[check] = report_of("prom.out").estimate.instructions;
        }
        // The subtraction cancels the rest of the boot, which leaves the check alone. It can
        // therefore be held to 2 percent: if the check adds 1000000 instructions, the estimate may
        // be off by 20000.
        const double added = double(counted[1] - counted[0]);
        EXPECT_NEAR(double(estimated[1] - estimated[0]), added, 0.02 * added);
    }
}

} // namespace
