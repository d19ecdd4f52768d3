// SPDX-License-Identifier: Apache-2.0 WITH LLVM-exception
#include "imageinfo.h"

#include "bootestimate.h"
#include "checksum.h"
#include "elffile.h"
#include "imageplan.h"
#include "promimage.h"
#include "textform.h"

#define KILN_BOOTIMAGE_LAYOUT_ONLY
#include "bootimage.h"
#include "kilnplan.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <vector>

namespace
{

// Without a default label, a compiler that warns about unhandled enumerators can point here when a
// target is added. The return after the switch is reached only by a value outside the four cases.
uint32_t target_code(Target target)
{
    switch (target) {
    case Target::orva3:
        return KILN_TARGET_ORVA3;
    case Target::orva2:
        return KILN_TARGET_ORVA2;
    case Target::erc32:
        return KILN_TARGET_ERC32;
    case Target::agga4:
        return KILN_TARGET_AGGA4;
    }
    return KILN_TARGET_ORVA3;
}

} // namespace

// Collects the record as a flat list of words and prints it at the end. A word's position is its
// only identity: seal_prom later finds the counts and checks by byte offset, so adding, dropping
// or moving a word here needs the matching change in the layout of bootimage.h.
std::string info_record_assembly(const ImagePlan &plan, const std::string &version)
{
    // These counts and text_bytes must be set before the first words are listed, because
    // layout.bytes() goes into the record as its own length.
    InfoLayout layout;
    layout.fills = uint32_t(plan.zero_fills.size());
    layout.sections = uint32_t(plan.sections.size());
    layout.roms = uint32_t(plan.rom_segments.size());
    // The texts, NUL-terminated and padded to whole words; written as
    // numbers, as everything taken from the command line.
    std::vector<uint8_t> texts;
    // An empty text still takes its NUL byte, so each input contributes exactly two texts and a
    // reader counting NULs stays in step.
    auto text = [&](const std::string &t) {
        texts.insert(texts.end(), t.begin(), t.end());
        texts.push_back(0);
    };
    text(plan.generator_version);
    text(plan.linker_version);
    for (const ImagePlan::Input &input : plan.inputs) {
        text(input.name);
        text(input.sha256);
    }
    // Rounds up to a multiple of four: 13 bytes become 16, and 16 stay 16. The loop that packs the
    // texts reads four bytes at a time and relies on this.
    texts.resize((texts.size() + 3) & ~size_t(3), 0);
    layout.text_bytes = uint32_t(texts.size());
    // The record's words after the magic: a value, or an expression the
    // linker fills in.
    struct Word {
        uint32_t value;
        std::string expression;
        std::string what;
    };
    std::vector<Word> words;
    auto word = [&](uint32_t value, const std::string &what) {
        words.push_back({value, "", what});
    };
    auto linked = [&](const std::string &expression, const std::string &what) {
        words.push_back({0, expression, what});
    };
    // Checks of the linked bytes, which seal_image fills in.
    auto sealed = [&](const std::string &what) { words.push_back({0, "", what + ", sealed"}); };
    word(KILN_INFO_VERSION, "version");
    word(uint32_t(layout.bytes()), "record bytes");
    linked("_prom_info", "own address");
    linked("sections", "section table");
    word(target_code(plan.target), "target");
    word(KILN_LOADER_SECTUNPACK, "loader");
    const bool orva = plan.target == Target::orva3 || plan.target == Target::orva2;
    // Some flags need two conditions: the scan is recorded only when the boot code also
    // initialises the system, and the V8 multiply only when sections are compressed with -maxcomp,
    // whose decompressor uses it.
    word((plan.bmsg ? KILN_INFO_FLAG_MESSAGES : 0) | (plan.caches ? KILN_INFO_FLAG_CACHES : 0) |
             (plan.init && plan.pnp ? KILN_INFO_FLAG_PNP_SCAN : 0) |
             ((orva || plan.target == Target::erc32) && !plan.init ? KILN_INFO_FLAG_RESET_TIMING
                                                                   : 0) |
             (plan.max_compression && plan.v8_multiply ? KILN_INFO_FLAG_V8_MULTIPLY : 0) |
             (plan.selfcheck ? KILN_INFO_FLAG_SELFCHECK : 0),
         "flags");
    word(plan.rstaddr, "PROM start");
    linked("_prom_end", "PROM end");
    word(plan.prom_capacity, "PROM bytes");
    word(plan.ram_base, "RAM start");
    // An end of 0 marks a RAM size of 0, so that it is not taken for an empty range at the RAM
    // start.
    word(plan.ram_bytes ? plan.ram_base + plan.ram_bytes : 0, "RAM end");
    word(plan.stack_top, "stack top");
    linked("_prom_stack - " + std::to_string(KILN_LOADER_STACK_ROOM), "loader stack and data");
    word(plan.entry, "entry");
    word(plan.freq_mhz, "MHz");
    word(plan.romws, "PROM wait states");
    word(plan.romwidth, "PROM width");
    word(plan.baud, "baud");
    word(uint32_t(overhead_instructions(plan, version)), "boot instructions");
    word(console_bytes(plan, version), "console bytes");
    word(layout.fills, "cleared ranges");
    word(layout.sections, "sections");
    sealed("CRC-32 of the PROM bytes");
    sealed("balance word");
    sealed("CRC-32 of the start-up code");
    sealed("CRC-32 of the tail");
    word(layout.roms, "application segments kept in PROM");
    linked("_prom_plan", "start-up plan");
    word(KILN_PLAN_SIZE, "start-up plan bytes");
    word(plan.ramrws, "RAM read wait states");
    word(plan.ramwws, "RAM write wait states");
    word(plan.ramwidth, "RAM width");
    word(layout.text_bytes, "text bytes");
    for (const ZeroFill &z : plan.zero_fills) {
        word(z.start, "cleared from");
        word(z.end, "to");
    }
    // The CRC is taken over the bytes as stored, compressed or padded to whole words, not over the
    // contents after unpacking.
    for (const StoredSection &s : plan.sections)
        word(crc32_of(s.stored.data(), s.stored.size()), "CRC-32 of the stored bytes");
    // The bound is inclusive, so there is one word more than there are sections: three sections
    // give four words, numbered 0 to 3.
    for (uint32_t i = 0; i <= layout.sections; ++i)
        sealed("CRC-32 of table entry " + std::to_string(i));
    for (const RomSegment &r : plan.rom_segments) {
        word(r.addr, "kept in PROM at");
        word(uint32_t(r.bytes.size()), "bytes");
        word(crc32_of(r.bytes.data(), r.bytes.size()), "CRC-32");
    }
    // Packs the first byte into the highest bits, so the big-endian target sees the texts in order
    // in memory: the bytes of "1.2" and its NUL become 0x312e3200.
    for (size_t i = 0; i < texts.size(); i += 4)
        word(uint32_t(texts[i]) << 24 | uint32_t(texts[i + 1]) << 16 | uint32_t(texts[i + 2]) << 8 |
                 texts[i + 3],
             i == 0 ? "texts: versions, input files and their SHA-256" : "");
    sealed("CRC-32 of the record");

    std::string out = "! Image descriptor: what readers of the image need besides the table.\n"
                      "        .align 4\n"
                      "        .global _prom_info\n"
                      "_prom_info:\n"
                      "        .ascii \"" KILN_INFO_MAGIC "\"\n";
    // An expression takes precedence over the value. Sealed words have neither, so they come out
    // as 0 until the sealing step.
    for (const Word &w : words)
        out += "        .word " + (w.expression.empty() ? hex(w.value) : w.expression) +
               (w.what.empty() ? "" : "    ! " + w.what) + "\n";
    return out;
}

namespace
{

// Stores the highest byte first whatever the host's byte order: 0x12345678 becomes 12 34 56 78.
void put_be32(uint8_t *p, uint32_t v)
{
    p[0] = uint8_t(v >> 24);
    p[1] = uint8_t(v >> 16);
    p[2] = uint8_t(v >> 8);
    p[3] = uint8_t(v);
}

// The image's PROM bytes from the start-up code to its end, as one run.
bool linked_prom(const ElfFile &elf, uint32_t *at, PromImage *prom, std::string *error)
{
    PromImage all;
    for (const ElfSegment &s : elf.segments)
        all.add(s.paddr, s.bytes.data(), s.bytes.size());
    uint32_t overlap = 0;
    std::string problem;
    if (!all.finish(&overlap) || !find_info_record(&all, true, at, &problem)) {
        *error = "no image descriptor in the linked image " + problem;
        return false;
    }
    // The range comes from the record's own words, which the linker has resolved by now. Comparing
    // end with start first keeps the unsigned difference from wrapping to a huge length.
    uint32_t start = 0, end = 0;
    all.word(*at + KILN_INFO_PROM_START_AT, &start);
    all.word(*at + KILN_INFO_PROM_END_AT, &end);
    const uint8_t *bytes = end >= start ? all.at(start, end - start) : nullptr;
    if (!bytes) {
        *error = "the linked image's PROM bytes " + hex(start) + " to " + hex(end) +
                 " are not contiguous";
        return false;
    }
    // The bytes are copied because they point into `all`, which is destroyed on return.
    prom->adopt(start, std::vector<uint8_t>(bytes, bytes + (end - start)));
    return true;
}

} // namespace

// Works in place on the first run of `prom`, which must contain the whole record. The checks
// depend on one another, so they are computed in three passes, each after the words it covers are
// written; reordering the writes leaves stale values behind.
bool seal_prom(PromImage *prom, uint32_t info_at, std::string *error)
{
    InfoLayout layout;
    layout.at = info_at;
    const uint32_t start = prom->runs().front().addr;
    uint8_t *record = prom->data() + (layout.at - start);
    // The layout is rebuilt from the record itself, so sealing needs no plan.
    layout.fills = be32(record + KILN_INFO_FILL_COUNT_AT);
    layout.sections = be32(record + KILN_INFO_SECTION_COUNT_AT);
    layout.roms = be32(record + KILN_INFO_ROM_COUNT_AT);
    layout.text_bytes = be32(record + KILN_INFO_TEXT_BYTES_AT);
    ImageChecks checks;
    if (!compute_checks(*prom, layout, &checks, error))
        return false;
    put_be32(record + KILN_INFO_CODE_CRC_AT, checks.code_crc);
    put_be32(record + KILN_INFO_TAIL_CRC_AT, checks.tail_crc);
    for (uint32_t i = 0; i < checks.entry_crcs.size(); ++i)
        put_be32(record + layout.entry_crcs() + 4 * i, checks.entry_crcs[i]);
    // The record's CRC covers the checks just written; the image CRC
    // covers everything, the record's CRC included.
    if (!compute_checks(*prom, layout, &checks, error))
        return false;
    // The record's CRC is its last word, hence the length less four.
    put_be32(record + layout.bytes() - 4, checks.record_crc);
    if (!compute_checks(*prom, layout, &checks, error))
        return false;
    const uint32_t image_crc = checks.image_crc;
    put_be32(record + KILN_INFO_IMAGE_CRC_AT, image_crc);
    // An offset into the run rather than an address, as it indexes prom->data().
    const uint64_t balance_at = layout.at - start + KILN_INFO_BALANCE_AT;
    const uint64_t size = prom->runs().front().size;
    // Storing the image CRC changes the very bytes it covers. The four balance bytes are therefore
    // solved from the CRC of everything before them, the bytes after them and the wanted result;
    // the word's previous content plays no part.
    const std::array<unsigned char, 4> balance =
        crc32_balance(crc32_of(prom->data(), balance_at), prom->data() + balance_at + 4,
                      size - balance_at - 4, image_crc);
    std::copy(balance.begin(), balance.end(), prom->data() + balance_at);
    if (crc32_of(prom->data(), size) != image_crc) {
        *error = "the balance word does not give the image CRC";
        return false;
    }
    return true;
}

// Seals a copy of the PROM bytes, then patches only the record back into the file's bytes, since
// seal_prom changes nothing outside it.
bool seal_image(const std::string &path, std::string *error, bool *cannot_write)
{
    std::vector<uint8_t> file;
    ElfFile elf;
    if (!read_input_file(path, &file, error) || !parse_elf(file, &elf, error))
        return false;
    uint32_t at = 0;
    PromImage prom;
    if (!linked_prom(elf, &at, &prom, error) || !seal_prom(&prom, at, error))
        return false;
    const uint32_t start = prom.runs().front().addr;
    const uint8_t *record = prom.data() + (at - start);
    const uint64_t record_bytes = be32(record + KILN_INFO_BYTES_AT);

    // Back into the file, in the segment that holds the record.
    for (const ElfSegment &s : elf.segments) {
        // The record must lie whole in one segment because it is copied to one place in the file.
        // With a segment at 0x1000 stored at file offset 0x400, a record at 0x1200 goes to offset
        // 0x600. The 64-bit sums cannot wrap near 4 GiB.
        if (at >= s.paddr && at + record_bytes <= uint64_t(s.paddr) + s.bytes.size()) {
            std::copy(record, record + record_bytes, file.begin() + s.offset + (at - s.paddr));
            // In place: the file keeps its size, so a full disk cannot cut it.
            std::FILE *out = std::fopen(path.c_str(), "r+b");
            bool ok = out && std::fwrite(file.data(), 1, file.size(), out) == file.size();
            // Buffered data may reach the disk only on closing, so a failed close counts as a
            // failed write.
            if (out && std::fclose(out) != 0)
                ok = false;
            if (!ok) {
                *error = std::string("cannot write: ") + std::strerror(errno);
                // Set only on this path and never cleared, so the caller must start it as false to
                // tell a write failure from a bad image.
                if (cannot_write)
                    *cannot_write = true;
            }
            return ok;
        }
    }
    *error = "the image descriptor does not lie in one segment";
    return false;
}
