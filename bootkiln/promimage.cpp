// SPDX-License-Identifier: Apache-2.0 WITH LLVM-exception
#include "promimage.h"

#include "checksum.h"
#include "compress.h"
#include "textform.h"

#define KILN_BOOTIMAGE_LAYOUT_ONLY
#include "bootimage.h"

#include <algorithm>
#include <cstring>

// Holds PROM contents as address runs over one shared byte buffer, finds the image descriptor in
// them and recomputes the image's checksums. Bytes come in through add() or adopt(); finish() then
// sorts and joins the runs, which at() needs for its binary search. find_info_record() scans the
// runs for the descriptor and can give a raw binary its address. compute_checks() takes an
// InfoLayout, reads the descriptor's words through at(), and walks the section table with
// stored_bytes() to find where the tail begins. Multi-byte values are assembled big-endian byte by
// byte, so the host's byte order and alignment do not matter.
uint32_t be32(const uint8_t *p)
{
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

bool PromImage::add(uint32_t addr, const uint8_t *bytes, uint64_t size)
{
    // The sum is 64 bits wide, so a run may end exactly at 4 GiB but not beyond.
    if (uint64_t(addr) + size > (uint64_t(1) << 32))
        return false;
    if (size == 0)
        return true;
    // Joining needs both the addresses and the buffer positions to touch, because a run describes
    // one unbroken stretch of data_.
    if (!runs_.empty() && runs_.back().end() == addr &&
        runs_.back().offset + runs_.back().size == data_.size())
        runs_.back().size += size;
    else
        runs_.push_back({addr, data_.size(), size});
    data_.insert(data_.end(), bytes, bytes + size);
    return true;
}

void PromImage::reserve(uint64_t bytes, uint64_t runs)
{
    data_.reserve(bytes);
    runs_.reserve(runs);
}

void PromImage::adopt(uint32_t addr, std::vector<uint8_t> bytes)
{
    data_ = std::move(bytes);
    // The size is read from data_, so the move has to come first.
    runs_.assign(1, {addr, 0, data_.size()});
}

bool PromImage::finish(uint32_t *overlap)
{
    const auto by_address = [](const Run &a, const Run &b) { return a.addr < b.addr; };
    const bool sorted = std::is_sorted(runs_.begin(), runs_.end(), by_address);
    if (!sorted)
        std::stable_sort(runs_.begin(), runs_.end(), by_address);
    for (size_t i = 1; i < runs_.size(); ++i) {
        // Comparing neighbours is enough: while no overlap has been found, the previous run has
        // the highest end so far. On failure the runs stay sorted but unjoined, and their offsets
        // remain valid.
        if (runs_[i].addr < runs_[i - 1].end()) {
            *overlap = runs_[i].addr;
            return false;
        }
    }
    // Touching runs become one, with their bytes in address order.
    std::vector<uint8_t> data;
    // Runs already in address order keep their buffer; otherwise the bytes are rewritten in order.
    // For example, 4 bytes added at 0x104 and then 4 at 0x100 end up at offsets 4 and 0, and
    // become one run of 8.
    const bool copy = !sorted;
    if (copy)
        data.reserve(data_.size());
    std::vector<Run> joined;
    for (const Run &r : runs_) {
        if (r.size == 0)
            continue;
        const uint64_t offset = copy ? data.size() : r.offset;
        if (copy)
            data.insert(data.end(), data_.begin() + long(r.offset),
                        data_.begin() + long(r.offset + r.size));
        if (!joined.empty() && joined.back().end() == r.addr &&
            joined.back().offset + joined.back().size == offset)
            joined.back().size += r.size;
        else
            joined.push_back({r.addr, offset, r.size});
    }
    if (copy)
        data_ = std::move(data);
    runs_ = std::move(joined);
    return true;
}

const uint8_t *PromImage::at(uint32_t addr, uint64_t size) const
{
    // Finds the first run starting above addr; only the run before it can contain addr. The range
    // must lie within that single run: with a run of 0x10 bytes at 0x100, 4 bytes at 0x10c succeed
    // and 4 at 0x10d give nullptr.
    auto it = std::upper_bound(runs_.begin(), runs_.end(), addr,
                               [](uint32_t a, const Run &r) { return a < r.addr; });
    if (it == runs_.begin())
        return nullptr;
    --it;
    if (uint64_t(addr) + size > it->end())
        return nullptr;
    return data_.data() + it->offset + (addr - it->addr);
}

bool PromImage::word(uint32_t addr, uint32_t *value) const
{
    // On failure *value is left unchanged.
    const uint8_t *p = at(addr, 4);
    if (p)
        *value = be32(p);
    return p != nullptr;
}

uint64_t InfoLayout::fill_list() const
{
    return KILN_INFO_FIXED_SIZE;
}

uint64_t InfoLayout::section_crcs() const
{
    return fill_list() + 8 * uint64_t(fills);
}

uint64_t InfoLayout::entry_crcs() const
{
    return section_crcs() + 4 * uint64_t(sections);
}

uint64_t InfoLayout::rom_list() const
{
    // Widened before adding 1, so a count of 0xffffffff does not wrap to 0.
    return entry_crcs() + 4 * (uint64_t(sections) + 1);
}

uint64_t InfoLayout::texts() const
{
    return uint64_t(rom_list()) + 12 * uint64_t(roms);
}

uint64_t InfoLayout::bytes() const
{
    // With 2 fills, 3 sections, 1 rom and 10 text bytes, the lists start 16, 28, 44 and 56 bytes
    // after the fixed part, and the record ends 70 after it.
    return texts() + text_bytes + 4;
}

bool find_info_record(PromImage *image, bool placed, uint32_t *where, std::string *problem)
{
    for (const PromImage::Run &run : image->runs()) {
        const uint8_t *b = image->at(run.addr, run.size);
        // Starts at the first word-aligned address: a run at an address ending in 1 begins at
        // offset 3.
        for (uint64_t off = (4 - (run.addr & 3)) & 3; off + KILN_INFO_FIXED_SIZE <= run.size;
             off += 4) {
            if (std::memcmp(b + off, KILN_INFO_MAGIC, KILN_INFO_MAGIC_SIZE) != 0)
                continue;
            const uint32_t version = be32(b + off + KILN_INFO_VERSION_AT);
            const uint32_t self = be32(b + off + KILN_INFO_SELF_AT);
            if (version != KILN_INFO_VERSION) {
                // Only the first rejected record is reported, and the scan goes on, so the text
                // may be set even when a later record is accepted.
                if (problem->empty())
                    *problem = "image descriptor of version " + std::to_string(version) +
                               ", which this bootkiln does not read (it reads version " +
                               std::to_string(KILN_INFO_VERSION) + "; rebuild the image)";
                continue;
            }
            // Unplaced, self - off becomes the run's address: a record naming 0x1200 at offset
            // 0x200 puts the run at 0x1000. That address must not be negative, must be
            // word-aligned and must leave the run below 4 GiB.
            const bool fits = placed ? self == run.addr + off
                                     : self >= off && ((self - off) & 3) == 0 &&
                                           self - off + run.size <= (uint64_t(1) << 32);
            if (!fits) {
                if (problem->empty())
                    *problem = "damaged image descriptor (its own address reads " + hex(self) + ")";
                continue;
            }
            if (!placed)
                image->place(uint32_t(self - off));
            *where = self;
            return true;
        }
    }
    return false;
}

uint64_t stored_bytes(const PromImage &image, const uint8_t *entry)
{
    const uint32_t raddr = be32(entry + KILN_SECTYPE_RADDR);
    // A length field of 12 gives 16 bytes, and 0 gives 4.
    if (be32(entry + KILN_SECTYPE_COMP) == 0)
        return ((uint64_t(be32(entry + KILN_SECTYPE_LEN)) >> 2) + 1) * 4;
    kiln::StreamLayout layout;
    const uint8_t *head = image.at(raddr, kiln::kStreamHeaderSize);
    if (!head || !kiln::read_stream_layout(head, kiln::kStreamHeaderSize, &layout))
        return 0;
    return layout.length;
}

bool compute_checks(const PromImage &image, const InfoLayout &layout, ImageChecks *checks,
                    std::string *error)
{
    // A word outside the contents reads as 0; the range test below decides whether the values are
    // usable.
    auto word = [&](uint32_t offset) {
        uint32_t v = 0;
        image.word(layout.at + offset, &v);
        return v;
    };
    const uint32_t prom_start = word(KILN_INFO_PROM_START_AT);
    const uint32_t prom_end = word(KILN_INFO_PROM_END_AT);
    const uint32_t table = word(KILN_INFO_SECTIONS_AT);
    const uint64_t record_bytes = layout.bytes();
    const uint8_t *all =
        prom_end >= prom_start ? image.at(prom_start, prom_end - prom_start) : nullptr;
    const uint64_t table_bytes = uint64_t(layout.sections + 1) * KILN_SECTYPE_SIZE;
    if (!all || table < prom_start || table + table_bytes > prom_end || layout.at < prom_start ||
        layout.at + record_bytes > prom_end) {
        *error = "the image is cut short: its contents reach from " + hex(prom_start) + " to " +
                 hex(prom_end);
        return false;
    }
    *checks = ImageChecks();
    const uint8_t *entries = all + (table - prom_start);
    uint64_t tail = layout.at + record_bytes;
    // The table has one entry more than there are sections; it gets a CRC but does not move the
    // tail.
    for (uint32_t i = 0; i <= layout.sections; ++i) {
        const uint8_t *e = entries + uint64_t(i) * KILN_SECTYPE_SIZE;
        checks->entry_crcs.push_back(crc32_of(e, KILN_SECTYPE_SIZE));
        if (i < layout.sections)
            tail = std::max(tail, be32(e + KILN_SECTYPE_RADDR) + stored_bytes(image, e));
    }
    checks->code_crc = crc32_of(all, table - prom_start);
    // Keeps the length passed to the tail CRC from going below zero when a section's extent passes
    // prom_end.
    tail = std::min<uint64_t>(tail, prom_end);
    checks->tail_start = uint32_t(tail);
    checks->tail_crc = crc32_of(all + (tail - prom_start), prom_end - tail);
    // The record with its image CRC and balance words as 0.
    std::vector<uint8_t> record(all + (layout.at - prom_start),
                                all + (layout.at - prom_start) + record_bytes - 4);
    // Clears two adjacent words in the copy, leaving the image untouched. The copy stops 4 bytes
    // short of the record's end, where its own CRC lies.
    std::fill_n(record.begin() + KILN_INFO_IMAGE_CRC_AT, 8, 0);
    checks->record_crc = crc32_of(record.data(), record.size());
    checks->image_crc = crc32_of(all, prom_end - prom_start);
    return true;
}
