// SPDX-License-Identifier: Apache-2.0 WITH LLVM-exception
#include "imageread.h"

#include "compress.h"
#include "decode.h"
#include "lzdecode.h"
#include "elffile.h"
#include "imageinfo.h"
#include "imagereport.h"
#include "textform.h"

#define KILN_BOOTIMAGE_LAYOUT_ONLY
#include "bootimage.h"
#include "kilnplan.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace
{

uint32_t be32(const uint8_t *p)
{
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

// The PROM contents of an image file: runs of bytes at their addresses,
// sorted and with touching runs joined.
struct Chunk {
    uint32_t addr = 0;
    std::vector<uint8_t> bytes;
    uint64_t end() const { return uint64_t(addr) + bytes.size(); }
};

struct PromImage {
    std::vector<Chunk> chunks;

    // The `size` bytes at `addr`, or nullptr when any lies outside the file.
    const uint8_t *at(uint32_t addr, uint64_t size) const
    {
        for (const Chunk &c : chunks) {
            if (addr >= c.addr && uint64_t(addr) + size <= c.end())
                return c.bytes.data() + (addr - c.addr);
        }
        return nullptr;
    }
    bool word(uint32_t addr, uint32_t *value) const
    {
        const uint8_t *p = at(addr, 4);
        if (p)
            *value = be32(p);
        return p != nullptr;
    }
    void join()
    {
        std::stable_sort(chunks.begin(), chunks.end(),
                         [](const Chunk &a, const Chunk &b) { return a.addr < b.addr; });
        std::vector<Chunk> joined;
        for (Chunk &c : chunks) {
            if (c.bytes.empty())
                continue;
            if (!joined.empty() && joined.back().end() == c.addr)
                joined.back().bytes.insert(joined.back().bytes.end(), c.bytes.begin(),
                                           c.bytes.end());
            else
                joined.push_back(std::move(c));
        }
        chunks = std::move(joined);
    }
};

int hex_digit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

bool looks_like_srec(const std::vector<uint8_t> &data)
{
    return data.size() >= 10 && data[0] == 'S' && data[1] >= '0' && data[1] <= '9' &&
           hex_digit(char(data[2])) >= 0 && hex_digit(char(data[3])) >= 0;
}

bool parse_srec(const std::vector<uint8_t> &data, PromImage *image, std::string *error)
{
    size_t pos = 0;
    unsigned line_no = 0;
    while (pos < data.size()) {
        size_t eol = pos;
        while (eol < data.size() && data[eol] != '\n')
            ++eol;
        std::string line(data.begin() + pos, data.begin() + eol);
        pos = eol + 1;
        ++line_no;
        while (!line.empty() && (line.back() == '\r' || line.back() == ' '))
            line.pop_back();
        if (line.empty())
            continue;
        auto fail = [&](const std::string &what) {
            *error = "S-record line " + std::to_string(line_no) + ": " + what;
            return false;
        };
        if (line.size() < 4 || line[0] != 'S' || line.size() % 2 != 0)
            return fail("not an S-record");
        std::vector<uint8_t> bytes;
        for (size_t i = 2; i < line.size(); i += 2) {
            const int hi = hex_digit(line[i]), lo = hex_digit(line[i + 1]);
            if (hi < 0 || lo < 0)
                return fail("not a hexadecimal digit");
            bytes.push_back(uint8_t(hi << 4 | lo));
        }
        if (bytes[0] + 1u != bytes.size())
            return fail("the count does not match the record's length");
        uint8_t sum = 0;
        for (uint8_t b : bytes)
            sum = uint8_t(sum + b);
        if (sum != 0xff)
            return fail("bad checksum");
        size_t address_bytes = 0;
        switch (line[1]) {
        case '1':
            address_bytes = 2;
            break;
        case '2':
            address_bytes = 3;
            break;
        case '3':
            address_bytes = 4;
            break;
        case '0':
        case '5':
        case '6':
        case '7':
        case '8':
        case '9':
            continue;
        default:
            return fail("unknown record type");
        }
        if (bytes.size() < 2 + address_bytes)
            return fail("record too short");
        uint32_t addr = 0;
        for (size_t i = 0; i < address_bytes; ++i)
            addr = addr << 8 | bytes[1 + i];
        Chunk c;
        c.addr = addr;
        c.bytes.assign(bytes.begin() + 1 + address_bytes, bytes.end() - 1);
        if (c.end() > (uint64_t(1) << 32))
            return fail("data runs past the end of the address space");
        image->chunks.push_back(std::move(c));
    }
    image->join();
    return true;
}

// The descriptor's position: the first record with the magic whose own
// address matches where it lies. A raw binary does not say where it
// starts: its first byte lies where the record's address puts it.
bool find_descriptor(PromImage *image, bool placed, uint32_t *where)
{
    for (Chunk &c : image->chunks) {
        const std::vector<uint8_t> &b = c.bytes;
        if (b.size() < KILN_INFO_FIXED_SIZE)
            continue;
        for (size_t off = (4 - (c.addr & 3)) & 3; off + KILN_INFO_FIXED_SIZE <= b.size();
             off += 4) {
            if (std::memcmp(&b[off], KILN_INFO_MAGIC, KILN_INFO_MAGIC_SIZE) != 0)
                continue;
            if (be32(&b[off + KILN_INFO_VERSION_AT]) != KILN_INFO_VERSION)
                continue;
            const uint32_t self = be32(&b[off + KILN_INFO_SELF_AT]);
            if (placed && self != c.addr + off)
                continue;
            if (!placed) {
                if (self < off || (self - off) & 3)
                    continue;
                c.addr = uint32_t(self - off);
                if (c.end() > (uint64_t(1) << 32))
                    continue;
            }
            *where = self;
            return true;
        }
    }
    return false;
}

const char *decode_problem(int status)
{
    switch (status) {
    case KILN_DECODE_BAD_HEADER:
        return "a bad stream header";
    case KILN_DECODE_BAD_REGION:
        return "sizes beyond the room the table gives";
    case KILN_DECODE_TRUNCATED:
        return "a stream cut short";
    case KILN_DECODE_BAD_OFFSET:
        return "a match before the start of the section";
    case KILN_DECODE_OVERRUN:
        return "more bytes than the section's size";
    case KILN_DECODE_BAD_CODE:
        return "an invalid length or offset code";
    case KILN_DECODE_TRAILING:
        return "bytes left after the section is complete";
    case KILN_DECODE_CHECKSUM:
        return "a checksum mismatch";
    case KILN_DECODE_OUTPUT_CRC:
        return "a decoded section that fails its CRC";
    default:
        return "an unknown failure";
    }
}

const char *target_name(uint32_t code)
{
    switch (code) {
    case KILN_TARGET_ORVA3:
        return "orva3";
    case KILN_TARGET_ORVA2:
        return "orva2";
    case KILN_TARGET_ERC32:
        return "erc32";
    case KILN_TARGET_AGGA4:
        return "agga4";
    }
    return nullptr;
}

const char *const loader_names[] = {"sectunpack", "sectcopy"};

// Checks one section's stored bytes; empty when sound, else what is wrong.
std::string check_section(const PromImage &image, const ImageReport::Section &s, uint32_t len,
                          uint32_t crc, const uint8_t **stored)
{
    *stored = nullptr;
    if (!s.compressed) {
        const uint8_t *bytes = image.at(s.prom, s.stored);
        if (!bytes)
            return "its " + std::to_string(s.stored) + " stored bytes at " + hex(s.prom) +
                   " lie outside the image";
        *stored = bytes;
        if (crc32_of(bytes, s.stored) != crc)
            return "its stored bytes do not match their CRC";
        return "";
    }
    const uint8_t *head = image.at(s.prom, kiln::kStreamHeaderSize);
    kiln::StreamLayout layout;
    if (!head || !kiln::read_stream_layout(head, kiln::kStreamHeaderSize, &layout))
        return "no stream header at " + hex(s.prom);
    if (layout.output_size != uint64_t(len) + 1)
        return "its stream header says " + std::to_string(layout.output_size) +
               " bytes, the section table " + std::to_string(uint64_t(len) + 1);
    const uint8_t *bytes = image.at(s.prom, layout.length);
    if (!bytes || layout.length < kiln::kStreamHeaderSize)
        return "its stream of " + std::to_string(layout.length) + " bytes at " + hex(s.prom) +
               " runs past the end of the image";
    *stored = bytes;
    // Decode wants word-aligned regions.
    std::vector<uint32_t> source(layout.length / 4 + 1);
    std::memcpy(source.data(), bytes, layout.length);
    std::vector<uint32_t> output(s.size / 4 + 1);
    const int status =
        kiln_decode_bounded(reinterpret_cast<const unsigned char *>(source.data()), layout.length,
                            reinterpret_cast<unsigned char *>(output.data()), s.size);
    if (status != KILN_DECODE_OK)
        return std::string("its stream does not decode: ") + decode_problem(status) + " (status " +
               std::to_string(status) + ")";
    if (crc32_of(bytes, layout.length) != crc)
        return "its stream does not match its CRC";
    return "";
}

} // namespace

bool read_image_report(const std::string &path, ImageReport *report, std::string *error,
                       ImageContents *contents)
{
    *report = ImageReport();
    std::vector<uint8_t> data;
    if (!read_input_file(path, &data, error))
        return false;
    char resolved[PATH_MAX];
    report->path = realpath(path.c_str(), resolved) ? resolved : path;
    report->file_bytes = data.size();

    PromImage image;
    bool placed = true;
    if (data.size() >= 4 && data[0] == 0x7f && data[1] == 'E' && data[2] == 'L' && data[3] == 'F') {
        report->format = "elf";
        ElfFile elf;
        std::string why;
        if (!parse_elf(data, &elf, &why)) {
            *error = "not a bootkiln image: " + why;
            return false;
        }
        for (ElfSegment &s : elf.segments)
            image.chunks.push_back({s.paddr, std::move(s.bytes)});
        image.join();
    } else if (looks_like_srec(data)) {
        report->format = "srec";
        std::string why;
        if (!parse_srec(data, &image, &why)) {
            *error = "not a bootkiln image: " + why;
            return false;
        }
    } else {
        report->format = "binary";
        placed = false;
        image.chunks.push_back({0, std::move(data)});
    }
    uint32_t at = 0;
    if (!find_descriptor(&image, placed, &at)) {
        *error = "not a bootkiln image (no image descriptor found)";
        return false;
    }
    auto field = [&](uint32_t offset) {
        uint32_t v = 0;
        image.word(at + offset, &v);
        return v;
    };
    const uint32_t fills = field(KILN_INFO_FILL_COUNT_AT);
    const uint32_t count = field(KILN_INFO_SECTION_COUNT_AT);
    const uint64_t bytes = KILN_INFO_FIXED_SIZE + 8 * uint64_t(fills) + 4 * uint64_t(count) + 4;
    const uint32_t target = field(KILN_INFO_TARGET_AT);
    const uint32_t loader = field(KILN_INFO_LOADER_AT);
    if (field(KILN_INFO_BYTES_AT) != bytes || !image.at(at, bytes) || !target_name(target) ||
        loader > 1) {
        *error = "damaged image descriptor at " + hex(at);
        return false;
    }
    std::vector<uint8_t> record(image.at(at, bytes - 4), image.at(at, bytes - 4) + (bytes - 4));
    for (const uint32_t linked : {KILN_INFO_SELF_AT, KILN_INFO_SECTIONS_AT, KILN_INFO_PROM_END_AT,
                                  KILN_INFO_LOADER_DATA_AT})
        std::fill_n(record.begin() + linked, 4, 0);
    if (crc32_of(record.data(), record.size()) != field(uint32_t(bytes - 4))) {
        *error = "damaged image descriptor at " + hex(at) + " (CRC mismatch)";
        return false;
    }
    report->target = target_name(target);
    report->loader = loader_names[loader];
    const uint32_t prom_start = field(KILN_INFO_PROM_START_AT);
    const uint32_t prom_end = field(KILN_INFO_PROM_END_AT);
    if (prom_end < prom_start || !image.at(prom_start, prom_end - prom_start)) {
        *error = "the image is cut short: its contents reach from " + hex(prom_start) + " to " +
                 hex(prom_end);
        return false;
    }
    report->prom_start = image.chunks.front().addr;
    report->prom_used = image.chunks.back().end() - image.chunks.front().addr;
    report->prom_capacity = field(KILN_INFO_PROM_CAPACITY_AT);
    report->ram_start = field(KILN_INFO_RAM_START_AT);
    report->ram_end = field(KILN_INFO_RAM_END_AT);
    report->stack_top = field(KILN_INFO_STACK_TOP_AT);
    report->loader_data = field(KILN_INFO_LOADER_DATA_AT);
    report->entry = field(KILN_INFO_ENTRY_AT);
    BootCosts costs;
    costs.instructions = field(KILN_INFO_OVERHEAD_AT);
    costs.freq_mhz = field(KILN_INFO_FREQ_AT);
    costs.romws = field(KILN_INFO_ROMWS_AT);
    costs.romwidth = field(KILN_INFO_ROMWIDTH_AT);
    costs.baud = field(KILN_INFO_BAUD_AT);
    report->baud = costs.baud;
    costs.console_bytes = field(KILN_INFO_CONSOLE_AT);
    const uint32_t flags = field(KILN_INFO_FLAGS_AT);
    costs.orva = target == KILN_TARGET_ORVA3 || target == KILN_TARGET_ORVA2;
    costs.erc32 = target == KILN_TARGET_ERC32;
    costs.reset_timing = (costs.orva || costs.erc32) && (flags & KILN_INFO_FLAG_RESET_TIMING);
    costs.caches = costs.orva && (flags & KILN_INFO_FLAG_CACHES);
    DecodeKind decode_kind = DecodeKind::none;

    uint64_t app_start = UINT64_MAX, app_end = 0;
    auto cover = [&](uint64_t start, uint64_t end) {
        app_start = std::min(app_start, start);
        app_end = std::max(app_end, end);
    };
    uint32_t list = at + KILN_INFO_FIXED_SIZE;
    for (uint32_t i = 0; i < fills; ++i, list += 8) {
        const uint32_t start = field(list - at), end = field(list - at + 4);
        report->fills.push_back({start, end > start ? end - start : 0});
        cover(start, std::max(start, end));
        costs.instructions += fill_instructions(start, end);
    }

    // The section table, ended as sectunpack ends it.
    report->verified = true;
    auto damage = [&](const std::string &name, const std::string &what) {
        if (!report->verified)
            return;
        report->verified = false;
        report->damaged = name;
        report->damage_text = what;
    };
    const uint32_t table = field(KILN_INFO_SECTIONS_AT);
    report->loader_end = prom_end;
    for (uint32_t i = 0;; ++i) {
        const uint8_t *e = image.at(table + i * KILN_SECTYPE_SIZE, KILN_SECTYPE_SIZE);
        if (!e) {
            damage("section table", "it runs past the end of the image");
            break;
        }
        const uint32_t paddr = be32(e + KILN_SECTYPE_PADDR), raddr = be32(e + KILN_SECTYPE_RADDR);
        if (paddr == 0 && raddr == 0) {
            if (i != count)
                damage("section table", "it ends after " + std::to_string(i) +
                                            " entries, the descriptor counts " +
                                            std::to_string(count));
            break;
        }
        if (i == count) {
            damage("section table", "it has more entries than the " + std::to_string(count) +
                                        " the descriptor counts");
            break;
        }
        ImageReport::Section s;
        const uint8_t *name = e + KILN_SECTYPE_NAME;
        s.name.assign(name, std::find(name, name + KILN_SECTION_NAME_SIZE, 0));
        s.address = paddr;
        s.prom = raddr;
        const uint32_t len = be32(e + KILN_SECTYPE_LEN);
        s.compressed = be32(e + KILN_SECTYPE_COMP) != 0;
        s.size = len + 1;
        s.stored = s.compressed ? 0 : ((len >> 2) + 1) * 4;
        if (s.compressed) {
            kiln::StreamLayout layout;
            const uint8_t *head = image.at(raddr, kiln::kStreamHeaderSize);
            if (head && kiln::read_stream_layout(head, kiln::kStreamHeaderSize, &layout)) {
                s.stored = layout.length;
                s.range_coded = layout.range_coded;
            }
        }
        const uint32_t crc = field(KILN_INFO_FIXED_SIZE + 8 * fills + 4 * i);
        const uint8_t *stored = nullptr;
        std::string what;
        if (s.name.size() == KILN_SECTION_NAME_SIZE)
            what = "its name is not terminated";
        else if (len == UINT32_MAX)
            what = "its length is out of range";
        else
            what = check_section(image, s, len, crc, &stored);
        if (s.name.size() == KILN_SECTION_NAME_SIZE || s.name.empty())
            s.name = "#" + std::to_string(i);
        if (!what.empty())
            damage(s.name, what);
        report->loader_end = std::min(report->loader_end, raddr);
        costs.instructions += section_instructions(s.compressed, s.size, stored,
                                                   stored ? s.stored : 0,
                                                   flags & KILN_INFO_FLAG_V8_MULTIPLY);
        costs.prom_data_bytes += s.stored;
        costs.compressed_bytes += s.compressed ? s.stored : 0;
        if (s.compressed)
            decode_kind = s.range_coded ? DecodeKind::range_coded : DecodeKind::standard;
        cover(s.address, uint64_t(s.address) + s.size);
        report->sections.push_back(std::move(s));
    }
    if (app_start == UINT64_MAX)
        app_start = app_end = report->ram_start;
    report->app_start = uint32_t(app_start);
    report->app_end = uint32_t(std::min<uint64_t>(app_end, UINT32_MAX));
    if (costs.caches)
        costs.cached_fetch_words = cached_fetch_words(flags & KILN_INFO_FLAG_MESSAGES,
                                                      flags & KILN_INFO_FLAG_PNP_SCAN,
                                                      decode_kind);
    report->estimate = estimate_boot(costs);
    if (contents) {
        *contents = ImageContents();
        for (const Chunk &c : image.chunks)
            contents->runs.push_back({c.addr, c.bytes});
        contents->freq_mhz = costs.freq_mhz;
        contents->baud = costs.baud;
        contents->romws = costs.romws;
        contents->romwidth = costs.romwidth;
    }
    return true;
}
