#include "elfbuilder.h"
#include "elffile.h"

#include <gtest/gtest.h>

#include <functional>

namespace
{

std::vector<uint8_t> two_segments()
{
    return ElfBuilder()
        .segment(0x40000000, {1, 2, 3, 4, 5, 6, 7, 8, 9})
        .segment(0x40001000, {0xaa, 0xbb}, 0x100)
        .bytes();
}

TEST(ElfFile, ReadsSegmentsEntryAndZeroFill)
{
    ElfFile elf;
    std::string error;
    ASSERT_TRUE(parse_elf(two_segments(), &elf, &error)) << error;
    ASSERT_EQ(elf.segments.size(), 2u);
    EXPECT_EQ(elf.entry, 0x40000000u);
    EXPECT_EQ(elf.segments[0].paddr, 0x40000000u);
    EXPECT_EQ(elf.segments[0].bytes, (std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 7, 8, 9}));
    EXPECT_EQ(elf.segments[1].memsz, 0x100u);
    EXPECT_EQ(elf.segments[1].bytes.size(), 2u);

    std::vector<uint8_t> out;
    ASSERT_TRUE(elf.read(0x40000007, 2, &out));
    EXPECT_EQ(out, (std::vector<uint8_t>{8, 9}));
    EXPECT_FALSE(elf.read(0x40000008, 2, &out)) << "the byte after the file contents is not backed";
}

struct Malformed {
    const char *name;
    std::function<void(std::vector<uint8_t> &)> damage;
    const char *error;
};

void PrintTo(const Malformed &m, std::ostream *os)
{
    *os << m.name;
}

class ElfFileMalformed : public testing::TestWithParam<Malformed>
{
};

TEST_P(ElfFileMalformed, IsRefusedWithItsReason)
{
    std::vector<uint8_t> data = two_segments();
    GetParam().damage(data);
    ElfFile elf;
    std::string error;
    EXPECT_FALSE(parse_elf(data, &elf, &error));
    EXPECT_EQ(error, GetParam().error);
}

const Malformed malformed[] = {
    {"Empty", [](auto &d) { d.clear(); },
     "not an ELF file (only 32-bit big-endian SPARC ELF executables are supported)"},
    {"TextFile",
     [](auto &d) {
         d.assign({'h', 'e', 'l', 'l', 'o'});
     },
     "not an ELF file (only 32-bit big-endian SPARC ELF executables are supported)"},
    {"AOut",
     [](auto &d) {
         d.assign({0x01, 0x03, 0x01, 0x07, 0, 0, 0, 0});
     },
     "a.out files are not supported (only ELF executables)"},
    {"TruncatedHeader", [](auto &d) { d.resize(40); }, "truncated ELF header"},
    {"SixtyFourBit", [](auto &d) { d[4] = 2; }, "not a 32-bit ELF file (not supported)"},
    {"LittleEndian", [](auto &d) { d[5] = 1; },
     "little-endian ELF file (not supported; SPARC is big-endian)"},
    {"WrongMachine", [](auto &d) { ElfBuilder::put16(d, 18, 62); },
     "not a SPARC executable (machine 62, not supported)"},
    {"Relocatable", [](auto &d) { ElfBuilder::put16(d, 16, 1); },
     "not an executable (ELF type 1); link the application first"},
    {"NoProgramHeaders", [](auto &d) { ElfBuilder::put16(d, 44, 0); }, "no program headers"},
    {"ProgramHeadersPastEnd", [](auto &d) { ElfBuilder::put32(d, 28, 0xfffffff0); },
     "program header table lies outside the file"},
    {"ShortProgramHeaderEntries", [](auto &d) { ElfBuilder::put16(d, 42, 16); },
     "program header table lies outside the file"},
    {"TruncatedSegment", [](auto &d) { d.resize(d.size() - 1); },
     "segment 1 lies outside the file (truncated?)"},
    {"SegmentOffsetWraps", [](auto &d) { ElfBuilder::put32(d, 52 + 4, 0xffffffff); },
     "segment 0 lies outside the file (truncated?)"},
    {"FileBytesBeyondMemory", [](auto &d) { ElfBuilder::put32(d, 52 + 20, 4); },
     "segment 0 has more file bytes (9) than memory bytes (4)"},
    {"SegmentPastAddressSpace", [](auto &d) { ElfBuilder::put32(d, 84 + 12, 0xffffff80); },
     "segment 1 at 0xffffff80 runs past the end of the address space"},
    {"SectionHeadersPastEnd",
     [](auto &d) {
         ElfBuilder::put32(d, 32, uint32_t(d.size()));
         ElfBuilder::put16(d, 48, 3);
     },
     "section header table lies outside the file"},
    {"OnlyEmptySegments",
     [](auto &d) {
         ElfBuilder::put32(d, 52 + 20, 0);
         ElfBuilder::put32(d, 52 + 16, 0);
         ElfBuilder::put32(d, 84, 4); // a note, not loadable
     },
     "no loadable segment"},
};

INSTANTIATE_TEST_SUITE_P(Cases, ElfFileMalformed, testing::ValuesIn(malformed),
                         [](const testing::TestParamInfo<Malformed> &p) {
                             return std::string(p.param.name);
                         });

TEST(ElfFile, SectionNamesFromAnUntypedSectionOutsideTheFileAreRefused)
{
    // Section 1 has type 0 but is named as the string table; its range lies
    // past the end of the file and must not be read.
    std::vector<uint8_t> d = two_segments();
    const uint32_t shoff = uint32_t(d.size());
    d.resize(d.size() + 2 * 40, 0);
    ElfBuilder::put32(d, shoff + 40 + 16, 0xfffffff0); // offset
    ElfBuilder::put32(d, shoff + 40 + 20, 16);         // size
    ElfBuilder::put32(d, 32, shoff);
    ElfBuilder::put16(d, 48, 2);
    ElfBuilder::put16(d, 50, 1);
    ElfFile elf;
    std::string error;
    EXPECT_FALSE(parse_elf(d, &elf, &error));
    EXPECT_EQ(error, "section 1 lies outside the file");
}

TEST(ElfFile, UnreadableFileNamesTheSystemReason)
{
    ElfFile elf;
    std::string error;
    EXPECT_FALSE(read_elf_file("/nonexistent/app.elf", &elf, &error));
    EXPECT_EQ(error, "cannot read: No such file or directory");
}

} // namespace
