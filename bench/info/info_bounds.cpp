// SPDX-License-Identifier: Apache-2.0 WITH LLVM-exception
// info_bounds: makes the hostile files `bootkiln --info` must read in
// bounded time and memory, runs it on each and prints, per file, its size,
// the wall time and the memory the reading took beyond bootkiln's own, side
// by side with the bounds (1 s, twice the file's size):
//   huge-section.bin  a sound image whose table and stream header claim a
//                     section of 4 GiB (refused before any buffer is made)
//   many-records.srec an image of 100,000 sections as S-records, below it
//                     131,072 one-byte records that touch no other
//   many-segments.elf an ELF file of 65,535 segments and 65,535 sections
// Exit status 1 when a bound is exceeded.
//
//   info_bounds BOOTKILN IMAGE.elf WORKDIR
// IMAGE.elf is an image bootkiln built (of the demo, say).

#include "checksum.h"
#include "elffile.h"
#include "imageinfo.h"
#include "promimage.h"
#include "textform.h"

#define KILN_BOOTIMAGE_LAYOUT_ONLY
#include "bootimage.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace
{

void put32(std::vector<uint8_t> &d, uint64_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        d[at + i] = uint8_t(v >> (24 - 8 * i));
}

void put16(std::vector<uint8_t> &d, uint64_t at, uint16_t v)
{
    d[at] = uint8_t(v >> 8);
    d[at + 1] = uint8_t(v);
}

bool write_file(const std::string &path, const std::vector<uint8_t> &bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));
    return bool(out);
}

// The PROM bytes of a linked image, from the start-up code to its end.
bool prom_of(const std::string &elf_path, PromImage *prom, uint32_t *info_at)
{
    ElfFile elf;
    std::string error;
    if (!read_elf_file(elf_path, &elf, &error)) {
        std::fprintf(stderr, "info_bounds: %s: %s\n", elf_path.c_str(), error.c_str());
        return false;
    }
    PromImage all;
    for (const ElfSegment &s : elf.segments)
        all.add(s.paddr, s.bytes.data(), s.bytes.size());
    uint32_t overlap = 0, start = 0, end = 0;
    std::string problem;
    if (!all.finish(&overlap) || !find_info_record(&all, true, info_at, &problem))
        return false;
    all.word(*info_at + KILN_INFO_PROM_START_AT, &start);
    all.word(*info_at + KILN_INFO_PROM_END_AT, &end);
    const uint8_t *bytes = all.at(start, end - start);
    if (!bytes)
        return false;
    prom->adopt(start, std::vector<uint8_t>(bytes, bytes + (end - start)));
    return true;
}

// The image with its first section claiming 4 GiB in the table and in its
// stream header, every check word made to agree.
bool huge_section(const std::string &elf_path, const std::string &out)
{
    PromImage prom;
    uint32_t info = 0;
    if (!prom_of(elf_path, &prom, &info))
        return false;
    const uint32_t start = prom.runs().front().addr;
    std::vector<uint8_t> bytes(prom.data(), prom.data() + prom.runs().front().size);
    uint32_t table = 0, raddr = 0, fills = 0, stored = 0;
    prom.word(info + KILN_INFO_SECTIONS_AT, &table);
    prom.word(table + KILN_SECTYPE_RADDR, &raddr);
    prom.word(info + KILN_INFO_FILL_COUNT_AT, &fills);
    prom.word(raddr + 16, &stored); // the stream's length
    put32(bytes, table - start + KILN_SECTYPE_LEN, 0xfffffffeu);
    put32(bytes, raddr - start + 12, 0xffffffffu); // the stream's output size
    put32(bytes, info - start + KILN_INFO_FIXED_SIZE + 8 * fills,
          crc32_of(bytes.data() + (raddr - start), stored));
    PromImage changed;
    changed.adopt(start, std::move(bytes));
    std::string error;
    if (!seal_prom(&changed, info, &error))
        return false;
    return write_file(
        out, std::vector<uint8_t>(changed.data(), changed.data() + changed.runs().front().size));
}

// An image of `count` plain four-byte sections at `base`: start-up code
// of zeros, the table, the descriptor and the stored words, sealed.
std::vector<uint8_t> many_sections(uint32_t base, uint32_t count, uint32_t *info_at)
{
    const uint32_t code = 4096, table = base + code;
    const uint32_t info = table + 32 * (count + 1);
    InfoLayout layout;
    layout.at = info;
    layout.sections = count;
    const uint32_t stored = uint32_t(info + layout.bytes());
    const uint32_t end = stored + 4 * count;
    std::vector<uint8_t> d(end - base, 0);
    for (uint32_t i = 0; i < count; ++i) {
        const uint64_t e = table - base + 32 * uint64_t(i);
        put32(d, e + KILN_SECTYPE_PADDR, 0x40000000 + 4 * i);
        put32(d, e + KILN_SECTYPE_RADDR, stored + 4 * i);
        put32(d, e + KILN_SECTYPE_LEN, 3);
        std::snprintf(reinterpret_cast<char *>(&d[e + KILN_SECTYPE_NAME]), 16, "s%u", i);
        put32(d, stored - base + 4 * i, i);
        put32(d, info - base + layout.section_crcs() + 4 * i,
              crc32_of(d.data() + (stored - base) + 4 * i, 4));
    }
    std::copy_n(KILN_INFO_MAGIC, KILN_INFO_MAGIC_SIZE, d.begin() + (info - base));
    const std::pair<uint32_t, uint32_t> fields[] = {
        {KILN_INFO_VERSION_AT, KILN_INFO_VERSION},
        {KILN_INFO_BYTES_AT, uint32_t(layout.bytes())},
        {KILN_INFO_SELF_AT, info},
        {KILN_INFO_SECTIONS_AT, table},
        {KILN_INFO_PROM_START_AT, base},
        {KILN_INFO_PROM_END_AT, end},
        {KILN_INFO_RAM_START_AT, 0x40000000},
        {KILN_INFO_STACK_TOP_AT, 0x40800000},
        {KILN_INFO_LOADER_DATA_AT, 0x407fe000},
        {KILN_INFO_ENTRY_AT, 0x40000000},
        {KILN_INFO_FREQ_AT, 50},
        {KILN_INFO_ROMWIDTH_AT, 32},
        {KILN_INFO_BAUD_AT, 19200},
        {KILN_INFO_SECTION_COUNT_AT, count},
    };
    for (const auto &[at, value] : fields)
        put32(d, info - base + at, value);
    *info_at = info;
    return d;
}

std::string srec_line(uint32_t addr, const uint8_t *bytes, size_t size)
{
    char buf[8];
    unsigned sum = unsigned(size + 5);
    std::string line = "S3";
    std::snprintf(buf, sizeof buf, "%02X", unsigned(size + 5));
    line += buf;
    for (int i = 24; i >= 0; i -= 8) {
        std::snprintf(buf, sizeof buf, "%02X", (addr >> i) & 0xff);
        line += buf;
        sum += (addr >> i) & 0xff;
    }
    for (size_t i = 0; i < size; ++i) {
        std::snprintf(buf, sizeof buf, "%02X", bytes[i]);
        line += buf;
        sum += bytes[i];
    }
    std::snprintf(buf, sizeof buf, "%02X", ~sum & 0xffu);
    return line + buf + "\n";
}

bool many_records(const std::string &out)
{
    const uint32_t base = 0x01000000;
    uint32_t info = 0;
    PromImage prom;
    prom.adopt(base, many_sections(base, 100000, &info));
    std::string error;
    if (!seal_prom(&prom, info, &error)) {
        std::fprintf(stderr, "info_bounds: %s\n", error.c_str());
        return false;
    }
    std::string text;
    const uint8_t one = 0x5a;
    for (uint32_t i = 0; i < 131072; ++i)
        text += srec_line(2 * i, &one, 1);
    const uint64_t size = prom.runs().front().size;
    for (uint64_t at = 0; at < size; at += 32)
        text += srec_line(uint32_t(base + at), prom.data() + at, size - at < 32 ? size - at : 32);
    return write_file(out, std::vector<uint8_t>(text.begin(), text.end()));
}

// 65,535 loadable segments of 16 bytes and as many allocated sections.
bool many_segments(const std::string &out)
{
    const uint32_t n = 65535;
    const uint64_t phoff = 52, shoff = phoff + 32 * uint64_t(n);
    const uint64_t strtab = shoff + 40 * (uint64_t(n) + 1), data = strtab + 8;
    std::vector<uint8_t> d(data + 16 * uint64_t(n), 0);
    const uint8_t ident[] = {0x7f, 'E', 'L', 'F', 1, 2, 1};
    std::copy(std::begin(ident), std::end(ident), d.begin());
    put16(d, 16, 2);
    put16(d, 18, 2);
    put32(d, 20, 1);
    put32(d, 24, 0x40000000);
    put32(d, 28, uint32_t(phoff));
    put32(d, 32, uint32_t(shoff));
    put16(d, 40, 52);
    put16(d, 42, 32);
    put16(d, 44, uint16_t(n));
    put16(d, 46, 40);
    put16(d, 48, uint16_t(n)); // the last header is the string table
    put16(d, 50, uint16_t(n - 1));
    std::copy_n(".data\0\0", 8, d.begin() + strtab);
    for (uint32_t i = 0; i < n; ++i) {
        const uint64_t p = phoff + 32 * uint64_t(i), s = shoff + 40 * uint64_t(i);
        const uint32_t offset = uint32_t(data + 16 * uint64_t(i));
        put32(d, p, 1);
        put32(d, p + 4, offset);
        put32(d, p + 8, 0x40000000 + 16 * i);
        put32(d, p + 12, 0x40000000 + 16 * i);
        put32(d, p + 16, 16);
        put32(d, p + 20, 16);
        put32(d, p + 24, 6);
        if (i + 1 == n) { // the string table
            put32(d, s + 4, 3);
            put32(d, s + 16, uint32_t(strtab));
            put32(d, s + 20, 8);
            continue;
        }
        put32(d, s, 1);     // ".data"
        put32(d, s + 4, 1); // program bits
        put32(d, s + 8, 3); // allocated, writable
        put32(d, s + 12, 0x40000000 + 16 * i);
        put32(d, s + 16, offset);
        put32(d, s + 20, 16);
    }
    return write_file(out, d);
}

struct Run {
    int status = -1;
    double seconds = 0;
    long max_rss_kb = 0;
};

Run run_info(const std::string &bootkiln, const std::string &file)
{
    std::fflush(stdout);
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        if (!freopen("/dev/null", "w", stdout) || !freopen("/dev/null", "w", stderr))
            _exit(126);
        execl(bootkiln.c_str(), bootkiln.c_str(), "--info", file.c_str(), (char *)nullptr);
        _exit(127);
    }
    int status = 0;
    struct rusage usage = {};
    wait4(pid, &status, 0, &usage);
    Run r;
    r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.max_rss_kb = usage.ru_maxrss;
    return r;
}

long file_kb(const std::string &path)
{
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    return long(in.tellg() / 1024);
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: info_bounds BOOTKILN IMAGE.elf WORKDIR\n");
        return 2;
    }
    const std::string bootkiln = argv[1], image = argv[2], work = argv[3];
    const std::string files[] = {work + "/huge-section.bin", work + "/many-records.srec",
                                 work + "/many-segments.elf"};
    if (!huge_section(image, files[0]) || !many_records(files[1]) || !many_segments(files[2])) {
        std::fprintf(stderr, "info_bounds: cannot make the hostile files in %s\n", work.c_str());
        return 2;
    }
    // bootkiln's own memory, reading the small image the hostile ones came from.
    const long own_kb = run_info(bootkiln, image).max_rss_kb;
    std::printf("bootkiln --info, memory beyond its own %ld kB on a small image\n\n", own_kb);
    std::printf("%-20s %10s %6s %9s %12s %12s %s\n", "file", "size kB", "exit", "time s",
                "memory kB", "bound kB", "");
    bool ok = true;
    for (const std::string &file : files) {
        const Run r = run_info(bootkiln, file);
        const long size = file_kb(file);
        const long extra = std::max(0L, r.max_rss_kb - own_kb);
        const bool within = r.seconds < 1.0 && extra < 2 * size + 64;
        ok = ok && within && r.status >= 0;
        std::printf("%-20s %10ld %6d %9.3f %12ld %12ld %s\n",
                    file.substr(file.find_last_of('/') + 1).c_str(), size, r.status, r.seconds,
                    extra, 2 * size, within ? "ok" : "OVER (bounds: 1 s, twice the size)");
    }
    return ok ? 0 : 1;
}
