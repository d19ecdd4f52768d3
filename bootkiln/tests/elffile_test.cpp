// SPDX-License-Identifier: Apache-2.0 WITH LLVM-exception
#include "elfbuilder.h"
#include "elffile.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

// The valid file that the damage starts from, 127 bytes long: headers up to 116, nine bytes of
// segment 0 at 116 and two of segment 1 at 125. Segment 1's memory size of 0x100 leaves 254 bytes
// of zero-fill. Reasons expected below quote these numbers.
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
    // 0x40000007 is offset 7 of nine, so two bytes end exactly with the segment's file contents;
    // one address further the second byte has nothing behind it and the whole read fails.
    ASSERT_TRUE(elf.read(0x40000007, 2, &out));
    EXPECT_EQ(out, (std::vector<uint8_t>{8, 9}));
    EXPECT_FALSE(elf.read(0x40000008, 2, &out)) << "the byte after the file contents is not backed";
}

struct Malformed {
    const char *name;
    std::function<void(std::vector<uint8_t> &)> damage;
    const char *error;
};

// GoogleTest finds this by argument-dependent lookup and shows a case by its name instead of
// dumping the struct's bytes.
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

// The offsets below index the 127 bytes of two_segments: segment 0's program header starts at 52
// and segment 1's at 84, and within one +4 is the file offset, +12 the physical address, +16 the
// file size and +20 the memory size. Two cases would look valid if ends were computed in 32 bits:
// a 64-byte program header table at 0xfffffff0 would wrap to end at 0x30, and segment 0 with 9
// bytes at offset 0xffffffff would end at 8.
const Malformed malformed[] = {
    {"Empty", [](auto &d) { d.clear(); },
     "not an ELF file (only 32-bit big-endian SPARC ELF executables are supported)"},
    {"TextFile",
     [](auto &d) {
         // Five bytes are fewer than an ELF header has, yet the reason expected is not the
         // truncated one: the magic has to be judged before the length.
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
     "segment 1 at 0xffffff80 (256 bytes) runs to the end of the 32-bit address space"},
    {"SegmentEndsAt4GiB", [](auto &d) { ElfBuilder::put32(d, 84 + 12, 0xffffff00); },
     "segment 1 at 0xffffff00 (256 bytes) runs to the end of the 32-bit address space"},
    {"SegmentsShareFileBytes",
     [](auto &d) {
         // Segment 0 now claims the whole file, 127 bytes from offset 0, and its memory size grows
         // with it, or the check of file against memory bytes would apply as well. Each segment by
         // itself lies inside the file; only the sum, 127 + 2 = 129, exceeds it.
         ElfBuilder::put32(d, 52 + 4, 0);
         ElfBuilder::put32(d, 52 + 16, uint32_t(d.size()));
         ElfBuilder::put32(d, 52 + 20, uint32_t(d.size()));
     },
     "segment 1: the segments claim more file bytes than the file holds (127)"},
    {"SectionHeadersPastEnd",
     [](auto &d) {
         // Three 40-byte headers would start exactly where the file ends, so none of their 120
         // bytes is there.
         ElfBuilder::put32(d, 32, uint32_t(d.size()));
         ElfBuilder::put16(d, 48, 3);
     },
     "section header table lies outside the file"},
    {"OnlyEmptySegments",
     [](auto &d) {
         // Segment 0 gets no bytes in file or memory and segment 1 another type, so both lie
         // inside the file but nothing is left to load.
         ElfBuilder::put32(d, 52 + 20, 0);
         ElfBuilder::put32(d, 52 + 16, 0);
         ElfBuilder::put32(d, 84, 4); // a note, not loadable
     },
     "no loadable segment"},
};

INSTANTIATE_TEST_SUITE_P(Cases, ElfFileMalformed, testing::ValuesIn(malformed),
                         [](const testing::TestParamInfo<Malformed> &p) {
                             // Becomes part of the test's name, for which GoogleTest takes only
                             // letters, digits and underscores, and no duplicates.
                             return std::string(p.param.name);
                         });

TEST(ElfFile, SectionNamesFromAnUntypedSectionOutsideTheFileAreRefused)
{
    // Section 1 has type 0 but is named as the string table; its range lies
    // past the end of the file and must not be read.
    std::vector<uint8_t> d = two_segments();
    const uint32_t shoff = uint32_t(d.size());
    d.resize(d.size() + 2 * 40, 0);
    // With the size of 16 the range ends at exactly 2^32, which wraps to 0 in 32-bit arithmetic
    // and would then seem to lie inside the file.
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

// Inputs that are not plain files, or too large for any image, are refused
// before they are read: nothing may block, loop or allocate for them.
TEST(ElfFile, OnlyPlainFilesOfBoundedSizeAreRead)
{
    char pattern[] = "/tmp/elffile-test-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string dir = pattern;
    const std::string fifo = dir + "/fifo", sparse = dir + "/sparse.elf";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    {
        // 2 GiB that take no room on disk.
        const int fd = open(sparse.c_str(), O_WRONLY | O_CREAT, 0600);
        ASSERT_GE(fd, 0);
        // A valid beginning, so that the size alone can be the reason for the refusal.
        const std::vector<uint8_t> head = two_segments();
        ASSERT_EQ(write(fd, head.data(), head.size()), ssize_t(head.size()));
        ASSERT_EQ(ftruncate(fd, off_t(2) << 30), 0);
        close(fd);
    }
    const struct {
        std::string path;
        const char *error;
    } cases[] = {
        {dir, "is a folder, not a regular file"},
        {"/dev/zero", "is a character device, not a regular file"},
        {fifo, "is a FIFO, not a regular file"},
        {sparse, "is 2147483648 bytes long, more than any image can hold (at most 1024 MiB)"},
    };
    for (const auto &c : cases) {
        ElfFile elf;
        std::string error;
        EXPECT_FALSE(read_elf_file(c.path, &elf, &error)) << c.path;
        EXPECT_EQ(error, c.error);
    }
    unlink(fifo.c_str());
    unlink(sparse.c_str());
    rmdir(dir.c_str());
}

TEST(ElfFile, UnreadableFileNamesTheSystemReason)
{
    ElfFile elf;
    std::string error;
    EXPECT_FALSE(read_elf_file("/nonexistent/app.elf", &elf, &error));
    EXPECT_EQ(error, "cannot read: No such file or directory");
}

} // namespace
