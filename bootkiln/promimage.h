// SPDX-License-Identifier: Apache-2.0 WITH LLVM-exception
#ifndef BOOTKILN_PROMIMAGE_H
#define BOOTKILN_PROMIMAGE_H

#include <cstdint>
#include <string>
#include <vector>

// The PROM contents of an image file: runs of bytes at their addresses. The
// bytes of all runs share one buffer, so that a file of many small records
// costs little more than its contents; runs added in address order that
// touch are joined as they come.
class PromImage
{
public:
    struct Run {
        uint32_t addr = 0;
        uint64_t offset = 0; // in the shared buffer
        uint64_t size = 0;
        uint64_t end() const { return uint64_t(addr) + size; }
    };

    // Adds bytes at `addr`; false when they would run past 4 GiB.
    bool add(uint32_t addr, const uint8_t *bytes, uint64_t size);
    // Makes room for `bytes` in at most `runs` runs, so that adding them
    // never holds two copies.
    void reserve(uint64_t bytes, uint64_t runs);
    // Takes a whole buffer as the one run at `addr`.
    void adopt(uint32_t addr, std::vector<uint8_t> bytes);
    // Sorts and joins the runs; false, with the first address two runs
    // both claim, when they overlap.
    bool finish(uint32_t *overlap);

    // The `size` bytes at `addr`, or nullptr when any lies outside the
    // contents. Logarithmic in the number of runs.
    const uint8_t *at(uint32_t addr, uint64_t size) const;
    bool word(uint32_t addr, uint32_t *value) const;

    const std::vector<Run> &runs() const { return runs_; }
    // Moves the first run to `addr` (a raw binary is placed by what it holds).
    void place(uint32_t addr) { runs_.front().addr = addr; }
    uint8_t *data() { return data_.data(); }

private:
    std::vector<uint8_t> data_;
    std::vector<Run> runs_;
};

uint32_t be32(const uint8_t *p);

// Where the parts of an image descriptor (bootimage.h) lie, as offsets
// within the record, from its counts.
struct InfoLayout {
    uint32_t at = 0; // PROM address of the record
    uint32_t fills = 0;
    uint32_t sections = 0;
    uint32_t roms = 0;
    uint32_t text_bytes = 0;

    // 64 bits wide: counts read from a damaged record must not wrap.
    uint64_t fill_list() const;
    uint64_t section_crcs() const;
    uint64_t entry_crcs() const; // sections + 1 of them
    uint64_t rom_list() const;
    uint64_t texts() const;
    uint64_t bytes() const; // the whole record, its CRC last
};

// The descriptor's position: the first record with the magic and this
// reader's version whose own address matches where it lies. A raw binary
// (`placed` false, one run) does not say where it starts: the record's
// address places it. `problem` tells a record found but not accepted.
bool find_info_record(PromImage *image, bool placed, uint32_t *where, std::string *problem);

// The checks bootkiln writes into a linked image and readers compare.
struct ImageChecks {
    uint32_t code_crc = 0;
    uint32_t tail_start = 0;
    uint32_t tail_crc = 0;
    std::vector<uint32_t> entry_crcs;
    uint32_t record_crc = 0;
    uint32_t image_crc = 0; // of the bytes as they are
};

// Computes the checks from the image's bytes: the table's entries, the
// start-up code, the tail after the last stored section, the record (its
// image CRC and balance words as 0) and every byte from prom_start to
// prom_end. False with the reason when the parts the descriptor names lie
// outside the contents.
bool compute_checks(const PromImage &image, const InfoLayout &layout, ImageChecks *checks,
                    std::string *error);

// The bytes a table entry's section takes in PROM: its stream's length
// (from the stream header) or its plain copy's whole words; 0 when a
// compressed section has no readable header.
uint64_t stored_bytes(const PromImage &image, const uint8_t *entry);

#endif
