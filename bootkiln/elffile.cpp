// SPDX-License-Identifier: Apache-2.0 WITH LLVM-exception
#include "elffile.h"
#include "textform.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

// Field offsets and values of the ELF format that bootkiln reads.
constexpr size_t ehdr_size = 52;
constexpr size_t phdr_size = 32;
constexpr size_t shdr_size = 40;
constexpr size_t sym_size = 16;
constexpr uint8_t class_32 = 1;
constexpr uint8_t data_msb = 2;
constexpr uint8_t data_lsb = 1;
constexpr uint16_t type_exec = 2;
constexpr uint16_t machine_sparc = 2;
constexpr uint16_t machine_sparc32plus = 18;
constexpr uint32_t pt_load = 1;
constexpr uint32_t pf_x = 1;
constexpr uint32_t sht_symtab = 2;
constexpr uint32_t sht_nobits = 8;
constexpr uint32_t shf_alloc = 2;

uint32_t be32(const std::vector<uint8_t> &d, size_t at)
{
    return uint32_t(d[at]) << 24 | uint32_t(d[at + 1]) << 16 | uint32_t(d[at + 2]) << 8 |
           uint32_t(d[at + 3]);
}

uint16_t be16(const std::vector<uint8_t> &d, size_t at)
{
    return uint16_t(d[at] << 8 | d[at + 1]);
}

// True when [offset, offset + size) lies within data of length `length`.
bool within(uint64_t offset, uint64_t size, uint64_t length)
{
    return offset <= length && size <= length - offset;
}

// Names may share the bytes of a string table (one name the tail of
// another), so a crafted file could make copies of them grow with the square
// of its size. All names read from a file together get this many bytes per
// byte of the file.
constexpr size_t name_bytes_per_file_byte = 2;

// A NUL-terminated string at `offset` within a string table. `budget` is
// what the file's names may still take; false when the string is not
// terminated within the table or the budget is spent.
bool table_string(const std::vector<uint8_t> &d, uint32_t table, uint32_t table_size,
                  uint32_t offset, size_t *budget, std::string *out)
{
    if (offset >= table_size)
        return false;
    const char *start = reinterpret_cast<const char *>(d.data()) + table + offset;
    const void *nul = std::memchr(start, 0, table_size - offset);
    if (!nul)
        return false;
    const size_t length = size_t(static_cast<const char *>(nul) - start);
    if (length > *budget)
        return false;
    *budget -= length;
    out->assign(start, length);
    return true;
}

struct SectionHeader {
    std::string name;
    uint32_t type, flags, addr, offset, size, link, entsize;
};

bool read_sections(const std::vector<uint8_t> &d, std::vector<SectionHeader> *out,
                   size_t *name_budget, std::string *error)
{
    const uint32_t shoff = be32(d, 32);
    const uint16_t shentsize = be16(d, 46);
    const uint16_t shnum = be16(d, 48);
    const uint16_t shstrndx = be16(d, 50);
    if (shoff == 0 || shnum == 0)
        return true;
    if (shentsize < shdr_size || !within(shoff, uint64_t(shentsize) * shnum, d.size())) {
        *error = "section header table lies outside the file";
        return false;
    }
    for (uint16_t i = 0; i < shnum; ++i) {
        const size_t at = shoff + size_t(i) * shentsize;
        SectionHeader s{"",
                        be32(d, at + 4),
                        be32(d, at + 8),
                        be32(d, at + 12),
                        be32(d, at + 16),
                        be32(d, at + 20),
                        be32(d, at + 24),
                        be32(d, at + 36)};
        if (s.type != sht_nobits && !within(s.offset, s.size, d.size())) {
            *error = "section " + std::to_string(i) + " lies outside the file";
            return false;
        }
        out->push_back(s);
    }
    if (shstrndx < out->size()) {
        const SectionHeader &strings = (*out)[shstrndx];
        const uint32_t name_offsets_at = shoff + 0;
        for (uint16_t i = 0; i < shnum; ++i) {
            const uint32_t name = be32(d, name_offsets_at + size_t(i) * shentsize);
            if (strings.type != sht_nobits)
                table_string(d, strings.offset, strings.size, name, name_budget, &(*out)[i].name);
        }
    }
    return true;
}

bool read_symbols(const std::vector<uint8_t> &d, const std::vector<SectionHeader> &sections,
                  size_t *name_budget, ElfFile *elf, std::string *error)
{
    for (const SectionHeader &s : sections) {
        if (s.type != sht_symtab)
            continue;
        if (s.link >= sections.size() || sections[s.link].type == sht_nobits) {
            *error = "symbol table names no valid string table";
            return false;
        }
        const SectionHeader &strings = sections[s.link];
        const uint64_t end = uint64_t(s.offset) + s.size;
        for (uint64_t at = s.offset; at + sym_size <= end; at += sym_size) {
            std::string name;
            if (table_string(d, strings.offset, strings.size, be32(d, at), name_budget, &name) &&
                !name.empty())
                elf->symbols[name] = be32(d, at + 4);
        }
    }
    return true;
}

} // namespace

bool ElfFile::read(uint32_t addr, uint32_t size, std::vector<uint8_t> *out) const
{
    out->clear();
    while (out->size() < size) {
        const uint64_t at = uint64_t(addr) + out->size();
        bool found = false;
        for (const ElfSegment &s : segments) {
            if (at >= s.paddr && at < uint64_t(s.paddr) + s.bytes.size()) {
                const size_t from = size_t(at - s.paddr);
                const size_t n = std::min<size_t>(s.bytes.size() - from, size - out->size());
                out->insert(out->end(), s.bytes.begin() + from, s.bytes.begin() + from + n);
                found = true;
                break;
            }
        }
        if (!found)
            return false;
    }
    return true;
}

namespace
{

// The file header of a 32-bit big-endian SPARC executable, and its program
// header table within the file.
bool check_header(const std::vector<uint8_t> &d, std::string *error)
{
    auto fail = [&](const std::string &what) {
        *error = what;
        return false;
    };
    if (d.size() >= 4 && d[0] == 0x01 && d[1] == 0x03 && d[2] == 0x01)
        return fail("a.out files are not supported (only ELF executables)");
    if (d.size() < 4 || std::memcmp(d.data(),
                                    "\x7f"
                                    "ELF",
                                    4) != 0)
        return fail("not an ELF file (only 32-bit big-endian SPARC ELF executables are supported)");
    if (d.size() < ehdr_size)
        return fail("truncated ELF header");
    if (d[4] != class_32)
        return fail("not a 32-bit ELF file (not supported)");
    if (d[5] == data_lsb)
        return fail("little-endian ELF file (not supported; SPARC is big-endian)");
    if (d[5] != data_msb)
        return fail("unknown ELF byte order");
    const uint16_t type = be16(d, 16);
    const uint16_t machine = be16(d, 18);
    if (machine != machine_sparc && machine != machine_sparc32plus)
        return fail("not a SPARC executable (machine " + std::to_string(machine) +
                    ", not supported)");
    if (type != type_exec)
        return fail("not an executable (ELF type " + std::to_string(type) +
                    "); link the application first");
    const uint32_t phoff = be32(d, 28);
    const uint16_t phentsize = be16(d, 42);
    const uint16_t phnum = be16(d, 44);
    if (phnum == 0)
        return fail("no program headers");
    if (phentsize < phdr_size || !within(phoff, uint64_t(phentsize) * phnum, d.size()))
        return fail("program header table lies outside the file");
    return true;
}

// Checks every loadable segment with bytes in memory and hands it to
// `take` with the offset of its program header.
template <typename Take>
bool walk_segments(const std::vector<uint8_t> &d, const Take &take, std::string *error)
{
    const uint32_t phoff = be32(d, 28);
    const uint16_t phentsize = be16(d, 42);
    const uint16_t phnum = be16(d, 44);
    // Segments may claim the same file bytes; copies of them must not grow
    // beyond the file's own size.
    uint64_t file_bytes = 0;
    bool any = false;
    for (uint16_t i = 0; i < phnum; ++i) {
        const size_t at = phoff + size_t(i) * phentsize;
        if (be32(d, at) != pt_load)
            continue;
        const uint32_t offset = be32(d, at + 4);
        const uint32_t paddr = be32(d, at + 12);
        const uint32_t filesz = be32(d, at + 16);
        const uint32_t memsz = be32(d, at + 20);
        const std::string which = "segment " + std::to_string(i);
        if (filesz > memsz) {
            *error = which + " has more file bytes (" + std::to_string(filesz) +
                     ") than memory bytes (" + std::to_string(memsz) + ")";
            return false;
        }
        if (!within(offset, filesz, d.size())) {
            *error = which + " lies outside the file (truncated?)";
            return false;
        }
        // A segment that ends exactly at 4 GiB has no end address the target
        // can represent.
        if (uint64_t(paddr) + memsz >= (uint64_t(1) << 32)) {
            *error = which + " at " + hex(paddr) + " (" + std::to_string(memsz) +
                     " bytes) runs to the end of the 32-bit address space";
            return false;
        }
        if (memsz == 0)
            continue;
        file_bytes += filesz;
        if (file_bytes > d.size()) {
            *error = which + ": the segments claim more file bytes than the file holds (" +
                     std::to_string(d.size()) + ")";
            return false;
        }
        any = true;
        take(at);
    }
    if (!any) {
        *error = "no loadable segment";
        return false;
    }
    return true;
}

} // namespace

bool parse_elf(const std::vector<uint8_t> &d, ElfFile *elf, std::string *error)
{
    *elf = ElfFile();
    if (!check_header(d, error))
        return false;
    elf->entry = be32(d, 24);
    std::vector<SectionHeader> sections;
    size_t name_budget = d.size() * name_bytes_per_file_byte;
    if (!read_sections(d, &sections, &name_budget, error) ||
        !read_symbols(d, sections, &name_budget, elf, error))
        return false;

    // A segment is named after the first named section inside it: the
    // sections that can name one, by file offset, so that each segment
    // finds its own by a binary search (a file of many of both would
    // otherwise take the product of their numbers).
    std::vector<const SectionHeader *> named;
    for (const SectionHeader &s : sections) {
        if ((s.flags & shf_alloc) && s.size && !s.name.empty() && s.type != sht_nobits)
            named.push_back(&s);
    }
    std::stable_sort(
        named.begin(), named.end(),
        [](const SectionHeader *a, const SectionHeader *b) { return a->offset < b->offset; });
    return walk_segments(
        d,
        [&](size_t header) {
            ElfSegment seg;
            seg.offset = be32(d, header + 4);
            seg.paddr = be32(d, header + 12);
            const uint32_t filesz = be32(d, header + 16);
            seg.memsz = be32(d, header + 20);
            seg.executable = be32(d, header + 24) & pf_x;
            seg.bytes.assign(d.begin() + seg.offset, d.begin() + seg.offset + filesz);
            const auto first = std::lower_bound(
                named.begin(), named.end(), seg.offset,
                [](const SectionHeader *s, uint32_t offset) { return s->offset < offset; });
            if (first != named.end() &&
                uint64_t((*first)->offset) + (*first)->size <= uint64_t(seg.offset) + filesz)
                seg.name = (*first)->name;
            elf->segments.push_back(std::move(seg));
        },
        error);
}

bool read_elf_places(const std::vector<uint8_t> &d,
                     const std::function<void(const ElfPlace &)> &place, std::string *error)
{
    return check_header(d, error) && walk_segments(
                                         d,
                                         [&](size_t header) {
                                             ElfPlace p;
                                             p.offset = be32(d, header + 4);
                                             p.paddr = be32(d, header + 12);
                                             p.size = be32(d, header + 16);
                                             place(p);
                                         },
                                         error);
}

bool read_input_file(const std::string &path, std::vector<uint8_t> *data, std::string *error,
                     FileIdentity *identity)
{
    auto fail = [&](const std::string &what) {
        *error = what;
        return false;
    };
    // Non-blocking, so that a FIFO without a writer cannot hold the open.
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return fail(std::string("cannot read: ") + std::strerror(errno));
    struct stat st;
    if (fstat(fd, &st) != 0) {
        const int e = errno;
        close(fd);
        return fail(std::string("cannot read: ") + std::strerror(e));
    }
    if (!S_ISREG(st.st_mode)) {
        close(fd);
        const char *kind = S_ISDIR(st.st_mode)    ? "a folder"
                           : S_ISCHR(st.st_mode)  ? "a character device"
                           : S_ISBLK(st.st_mode)  ? "a block device"
                           : S_ISFIFO(st.st_mode) ? "a FIFO"
                           : S_ISSOCK(st.st_mode) ? "a socket"
                                                  : "not a regular file";
        return fail(std::string("is ") + kind + ", not a regular file");
    }
    if (uint64_t(st.st_size) > max_input_bytes) {
        close(fd);
        return fail("is " + std::to_string(uint64_t(st.st_size)) +
                    " bytes long, more than any image can hold (at most " +
                    std::to_string(max_input_bytes >> 20) + " MiB)");
    }
    if (identity) {
        identity->device = uint64_t(st.st_dev);
        identity->inode = uint64_t(st.st_ino);
    }
    // Read no more than the size the file had when opened, even if it grows.
    data->resize(size_t(st.st_size));
    size_t got = 0;
    while (got < data->size()) {
        const ssize_t n = ::read(fd, data->data() + got, data->size() - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            const int e = errno;
            close(fd);
            return fail(std::string("cannot read: ") + std::strerror(e));
        }
        if (n == 0)
            break;
        got += size_t(n);
    }
    close(fd);
    data->resize(got);
    return true;
}

bool read_elf_file(const std::string &path, ElfFile *elf, std::string *error,
                   FileIdentity *identity)
{
    std::vector<uint8_t> data;
    return read_input_file(path, &data, error, identity) && parse_elf(data, elf, error);
}
