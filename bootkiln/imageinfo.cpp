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

// The texts, NUL-terminated and padded to whole words; written as numbers,
// as everything taken from the command line.
std::vector<uint8_t> record_texts(const ImagePlan &plan)
{
    std::vector<uint8_t> texts;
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
    texts.resize((texts.size() + 3) & ~size_t(3), 0);
    return texts;
}

uint32_t record_flags(const ImagePlan &plan)
{
    // Without -noinit the start-up code sets the PROM's timing in the
    // memory controller, where there is one.
    const bool controller = plan.family->memory_controller != KilnMemoryController::none;
    return (plan.bmsg ? KILN_INFO_FLAG_MESSAGES : 0) | (plan.caches ? KILN_INFO_FLAG_CACHES : 0) |
           (plan.init && plan.pnp ? KILN_INFO_FLAG_PNP_SCAN : 0) |
           (controller && !plan.init ? KILN_INFO_FLAG_RESET_TIMING : 0) |
           (plan.max_compression && plan.v8_multiply ? KILN_INFO_FLAG_V8_MULTIPLY : 0) |
           (plan.selfcheck ? KILN_INFO_FLAG_SELFCHECK : 0);
}

// The record's words after the magic, each a value or an expression the
// linker fills in, with what it is for the reader of the assembly.
class RecordWords
{
public:
    void word(uint32_t value, const std::string &what) { words_.push_back({value, "", what}); }
    void linked(const std::string &expression, const std::string &what)
    {
        words_.push_back({0, expression, what});
    }
    // Checks of the linked bytes, which seal_image fills in.
    void sealed(const std::string &what) { words_.push_back({0, "", what + ", sealed"}); }

    std::string assembly() const
    {
        std::string out = "! Image descriptor: what readers of the image need besides the table.\n"
                          "        .align 4\n"
                          "        .global _prom_info\n"
                          "_prom_info:\n"
                          "        .ascii \"" KILN_INFO_MAGIC "\"\n";
        for (const Word &w : words_)
            out += "        .word " + (w.expression.empty() ? hex(w.value) : w.expression) +
                   (w.what.empty() ? "" : "    ! " + w.what) + "\n";
        return out;
    }

private:
    struct Word {
        uint32_t value;
        std::string expression;
        std::string what;
    };
    std::vector<Word> words_;
};

// The fixed part, in the order of the KILN_INFO_*_AT offsets.
void fixed_words(const ImagePlan &plan, const std::string &version, const InfoLayout &layout,
                 RecordWords &w)
{
    w.word(KILN_INFO_VERSION, "version");
    w.word(uint32_t(layout.bytes()), "record bytes");
    w.linked("_prom_info", "own address");
    w.linked("sections", "section table");
    w.word(plan.family->code, "target");
    w.word(KILN_LOADER_SECTUNPACK, "loader");
    w.word(record_flags(plan), "flags");
    w.word(plan.rstaddr, "PROM start");
    w.linked("_prom_end", "PROM end");
    w.word(plan.prom_capacity, "PROM bytes");
    w.word(plan.ram_base, "RAM start");
    w.word(plan.ram_bytes ? plan.ram_base + plan.ram_bytes : 0, "RAM end");
    w.word(plan.stack_top, "stack top");
    w.linked("_prom_stack - " + std::to_string(KILN_LOADER_STACK_ROOM), "loader stack and data");
    w.word(plan.entry, "entry");
    w.word(plan.freq_mhz, "MHz");
    w.word(plan.romws, "PROM wait states");
    w.word(plan.romwidth, "PROM width");
    w.word(plan.baud, "baud");
    w.word(uint32_t(overhead_instructions(plan, version)), "boot instructions");
    w.word(console_bytes(plan, version), "console bytes");
    w.word(layout.fills, "cleared ranges");
    w.word(layout.sections, "sections");
    w.sealed("CRC-32 of the PROM bytes");
    w.sealed("balance word");
    w.sealed("CRC-32 of the start-up code");
    w.sealed("CRC-32 of the tail");
    w.word(layout.roms, "application segments kept in PROM");
    w.linked("_prom_plan", "start-up plan");
    w.word(KILN_PLAN_SIZE, "start-up plan bytes");
    w.word(plan.ramrws, "RAM read wait states");
    w.word(plan.ramwws, "RAM write wait states");
    w.word(plan.ramwidth, "RAM width");
    w.word(layout.text_bytes, "text bytes");
}

// The tables that follow: cleared ranges, the stored sections' checks, the
// table entries' checks, the segments kept in PROM and the texts.
void table_words(const ImagePlan &plan, const InfoLayout &layout, const std::vector<uint8_t> &texts,
                 RecordWords &w)
{
    for (const ZeroFill &z : plan.zero_fills) {
        w.word(z.start, "cleared from");
        w.word(z.end, "to");
    }
    for (const StoredSection &s : plan.sections)
        w.word(crc32_of(s.stored.data(), s.stored.size()), "CRC-32 of the stored bytes");
    for (uint32_t i = 0; i <= layout.sections; ++i)
        w.sealed("CRC-32 of table entry " + std::to_string(i));
    for (const RomSegment &r : plan.rom_segments) {
        w.word(r.addr, "kept in PROM at");
        w.word(uint32_t(r.bytes.size()), "bytes");
        w.word(crc32_of(r.bytes.data(), r.bytes.size()), "CRC-32");
    }
    for (size_t i = 0; i < texts.size(); i += 4)
        w.word(uint32_t(texts[i]) << 24 | uint32_t(texts[i + 1]) << 16 |
                   uint32_t(texts[i + 2]) << 8 | texts[i + 3],
               i == 0 ? "texts: versions, input files and their SHA-256" : "");
}

} // namespace

std::string info_record_assembly(const ImagePlan &plan, const std::string &version)
{
    const std::vector<uint8_t> texts = record_texts(plan);
    InfoLayout layout;
    layout.fills = uint32_t(plan.zero_fills.size());
    layout.sections = uint32_t(plan.sections.size());
    layout.roms = uint32_t(plan.rom_segments.size());
    layout.text_bytes = uint32_t(texts.size());
    RecordWords words;
    fixed_words(plan, version, layout, words);
    table_words(plan, layout, texts, words);
    words.sealed("CRC-32 of the record");
    return words.assembly();
}

namespace
{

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
    uint32_t start = 0, end = 0;
    all.word(*at + KILN_INFO_PROM_START_AT, &start);
    all.word(*at + KILN_INFO_PROM_END_AT, &end);
    const uint8_t *bytes = end >= start ? all.at(start, end - start) : nullptr;
    if (!bytes) {
        *error = "the linked image's PROM bytes " + hex(start) + " to " + hex(end) +
                 " are not contiguous";
        return false;
    }
    prom->adopt(start, std::vector<uint8_t>(bytes, bytes + (end - start)));
    return true;
}

} // namespace

bool seal_prom(PromImage *prom, uint32_t info_at, std::string *error)
{
    InfoLayout layout;
    layout.at = info_at;
    const uint32_t start = prom->runs().front().addr;
    uint8_t *record = prom->data() + (layout.at - start);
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
    put_be32(record + layout.bytes() - 4, checks.record_crc);
    if (!compute_checks(*prom, layout, &checks, error))
        return false;
    const uint32_t image_crc = checks.image_crc;
    put_be32(record + KILN_INFO_IMAGE_CRC_AT, image_crc);
    const uint64_t balance_at = layout.at - start + KILN_INFO_BALANCE_AT;
    const uint64_t size = prom->runs().front().size;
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
        if (at >= s.paddr && at + record_bytes <= uint64_t(s.paddr) + s.bytes.size()) {
            std::copy(record, record + record_bytes, file.begin() + s.offset + (at - s.paddr));
            // In place: the file keeps its size, so a full disk cannot cut it.
            std::FILE *out = std::fopen(path.c_str(), "r+b");
            bool ok = out && std::fwrite(file.data(), 1, file.size(), out) == file.size();
            if (out && std::fclose(out) != 0)
                ok = false;
            if (!ok) {
                *error = std::string("cannot write: ") + std::strerror(errno);
                if (cannot_write)
                    *cannot_write = true;
            }
            return ok;
        }
    }
    *error = "the image descriptor does not lie in one segment";
    return false;
}
