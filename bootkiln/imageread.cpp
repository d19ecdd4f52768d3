// SPDX-License-Identifier: Apache-2.0 WITH LLVM-exception
#include "imageread.h"

#include "checksum.h"
#include "compress.h"
#include "decode.h"
#include "elffile.h"
#include "imagereport.h"
#include "lzdecode.h"
#include "promimage.h"
#include "textform.h"

#define KILN_BOOTIMAGE_LAYOUT_ONLY
#include "bootimage.h"
#include "kilnplan.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace
{

// No stream expands to more than this many bytes per byte of its own: a
// token of at most 4096 bytes takes at least 26 control bits. A table or
// header that claims more is damaged, and is refused before any buffer of
// that size is made.
constexpr uint64_t max_expansion = 1024;
// A range-coded stream (-maxcomp) has no such bound (a run of zeros costs
// almost nothing): its section must fit the most RAM bootkiln describes.
constexpr uint64_t max_range_coded_bytes = uint64_t(1) << 30;

// Gives 0 to 15, or -1 for a character outside both letter cases and the digits, so callers test
// the sign before they shift or combine digits.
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

// Looks at the first four characters alone, so a damaged S-record file still goes to walk_srec,
// which names the bad line, rather than being taken for a raw binary. Ten characters is the
// shortest record: "S9030000FC" has the type, the count, a two-byte address and the checksum.
bool looks_like_srec(const std::vector<uint8_t> &data)
{
    return data.size() >= 10 && data[0] == 'S' && data[1] >= '0' && data[1] <= '9' &&
           hex_digit(char(data[2])) >= 0 && hex_digit(char(data[3])) >= 0;
}

// Address bytes of a data record type, 0 for the records that hold no data,
// -1 for an unknown type.
int srec_address_bytes(char type)
{
    switch (type) {
    case '1':
        return 2;
    case '2':
        return 3;
    case '3':
        return 4;
    // These types are still held to the count and checksum rules before walk_srec skips them; the
    // addresses in S7, S8 and S9 are not used.
    case '0':
    case '5':
    case '6':
    case '7':
    case '8':
    case '9':
        return 0;
    }
    return -1;
}

// Hands each data record's bytes to `take` (false: past 4 GiB).
template <typename Take>
bool walk_srec(const std::vector<uint8_t> &data, const Take &take, std::string *error)
{
    const char *text = reinterpret_cast<const char *>(data.data());
    size_t pos = 0;
    unsigned line_no = 0;
    uint8_t bytes[256];
    while (pos < data.size()) {
        // The last line may lack its newline. Then eol is data.size(), pos becomes one more than
        // that, and the loop ends.
        const char *nl =
            static_cast<const char *>(std::memchr(text + pos, '\n', data.size() - pos));
        const size_t eol = nl ? size_t(nl - text) : data.size();
        size_t end = eol;
        // Drops trailing carriage returns and spaces, so files with CRLF line ends parse and the
        // test for an even length sees the record alone.
        while (end > pos && (text[end - 1] == '\r' || text[end - 1] == ' '))
            --end;
        const char *line = text + pos;
        const size_t length = end - pos;
        pos = eol + 1;
        ++line_no;
        if (length == 0)
            continue;
        auto fail = [&](const std::string &what) {
            *error = "S-record line " + std::to_string(line_no) + ": " + what;
            return false;
        };
        // After the two characters of the type come whole pairs of digits, hence the even length.
        // At least four characters means at least one byte, so bytes[0] is set when the count is
        // compared below.
        if (length < 4 || line[0] != 'S' || length % 2 != 0)
            return fail("not an S-record");
        const size_t count = (length - 2) / 2;
        // A count byte can say at most 255, and with itself that makes 256 bytes. The limit
        // therefore turns away no well-formed record, and it keeps the loop below inside the
        // buffer.
        if (count > sizeof bytes)
            return fail("the count does not match the record's length");
        uint8_t sum = 0;
        for (size_t i = 0; i < count; ++i) {
            const int hi = hex_digit(line[2 + 2 * i]), lo = hex_digit(line[3 + 2 * i]);
            if (hi < 0 || lo < 0)
                return fail("not a hexadecimal digit");
            bytes[i] = uint8_t(hi << 4 | lo);
            sum = uint8_t(sum + bytes[i]);
        }
        // The count byte does not count itself. "S9030000FC" holds four bytes, the first of them
        // 3, and 3 + 1 = 4.
        if (bytes[0] + 1u != count)
            return fail("the count does not match the record's length");
        // The checksum is the ones' complement of the sum of the bytes before it, so adding it in
        // gives ff in the low eight bits: 03 + 00 + 00 + fc = ff.
        if (sum != 0xff)
            return fail("bad checksum");
        const int address_bytes = srec_address_bytes(line[1]);
        if (address_bytes < 0)
            return fail("unknown record type");
        if (address_bytes == 0)
            continue;
        // The 2 stands for the count byte and the checksum. A record of exactly this size passes
        // and hands `take` a size of 0, which both callers have to accept.
        if (count < 2 + size_t(address_bytes))
            return fail("record too short");
        // The address is stored high byte first; shorter forms leave the upper bits 0.
        uint32_t addr = 0;
        for (int i = 0; i < address_bytes; ++i)
            addr = addr << 8 | bytes[1 + i];
        if (!take(addr, bytes + 1 + address_bytes, count - 2 - size_t(address_bytes)))
            return fail("data runs past the end of the address space");
    }
    return true;
}

// The records' data go straight into the image, joined as they come, into
// room counted by a first pass: memory near the data's own size.
bool parse_srec(const std::vector<uint8_t> &data, PromImage *image, std::string *error)
{
    // Runs as PromImage::add makes them: a record that does not continue
    // the one before starts a new one.
    uint64_t bytes = 0, runs = 0, end = UINT64_MAX;
    // Adds up sizes and runs without storing data. Records of 16 bytes at 0x100, 0x110 and 0x200
    // give 48 bytes in 2 runs, as the second continues the first. The starting `end` of UINT64_MAX
    // equals no 32-bit address, so the first record with data opens a run.
    const auto count = [&](uint32_t addr, const uint8_t *, size_t size) {
        bytes += size;
        if (size && addr != end)
            ++runs;
        if (size)
            end = uint64_t(addr) + size;
        // Summed in 64 bits, so a record that ends exactly at 4 GiB is accepted and one byte more
        // is refused instead of wrapping to 0.
        return uint64_t(addr) + size <= (uint64_t(1) << 32);
    };
    // This pass goes through the whole text, so a bad record is reported before any room is
    // reserved or any data added.
    if (!walk_srec(data, count, error))
        return false;
    image->reserve(bytes, runs);
    return walk_srec(
        data,
        [&](uint32_t addr, const uint8_t *b, size_t size) { return image->add(addr, b, size); },
        error);
}

// The PROM contents of the file, in whichever format it is.
bool load_image(std::vector<uint8_t> data, ImageReport *report, PromImage *image, bool *placed,
                std::string *error)
{
    *placed = true;
    if (data.size() >= 4 && data[0] == 0x7f && data[1] == 'E' && data[2] == 'L' && data[3] == 'F') {
        report->format = "elf";
        std::string why;
        uint64_t bytes = 0, segments = 0;
        // Places without bytes are left out of the segment count, since they need no room in the
        // image.
        const auto count = [&](const ElfPlace &p) {
            bytes += p.size;
            segments += p.size ? 1 : 0;
        };
        if (!read_elf_places(data, count, &why)) {
            *error = "not a bootkiln image: " + why;
            return false;
        }
        image->reserve(bytes, segments);
        // The same bytes have just passed this walk with the counting callback; this time the
        // callback puts the contents at their physical addresses.
        read_elf_places(
            data, [&](const ElfPlace &p) { image->add(p.paddr, data.data() + p.offset, p.size); },
            &why);
    } else if (looks_like_srec(data)) {
        report->format = "srec";
        std::string why;
        if (!parse_srec(data, image, &why)) {
            *error = "not a bootkiln image: " + why;
            return false;
        }
    } else {
        // Anything that is neither ELF nor S-record counts as a raw binary. It carries no
        // addresses, so it is put at 0 and `placed` is cleared to tell the descriptor search so. A
        // single run cannot overlap itself, which is why this path returns without finish().
        report->format = "binary";
        *placed = false;
        image->adopt(0, std::move(data));
        return true;
    }
    // Releases the file's buffer once the image has its contents; clear() would keep the memory
    // allocated.
    std::vector<uint8_t>().swap(data);
    uint32_t overlap = 0;
    if (!image->finish(&overlap)) {
        *error = "not a bootkiln image: its contents at " + hex(overlap) + " are given twice";
        return false;
    }
    return true;
}

// Each text is a noun phrase, because check_section sets it after "its stream does not decode: "
// and adds the status number, which still identifies a code that falls to the default.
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

// Indexed by the descriptor's loader word, which read_record limits to 0 or 1 before it looks a
// name up here.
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
        // `stored` is already set at this point and stays set on a mismatch, so a caller has to
        // look at the returned text as well as the pointer.
        if (crc32_of(bytes, s.stored) != crc)
            return "its stored bytes do not match their CRC";
        return "";
    }
    // A stream's length stands in its own header, so the header is fetched and parsed first and
    // the full stream is asked for afterwards.
    const uint8_t *head = image.at(s.prom, kiln::kStreamHeaderSize);
    kiln::StreamLayout layout;
    if (!head || !kiln::read_stream_layout(head, kiln::kStreamHeaderSize, &layout))
        return "no stream header at " + hex(s.prom);
    // The table holds a section's length less one. For 4096 bytes `len` is 4095 and the header
    // must say 4096; the sum is made in 64 bits so that a `len` of 0xffffffff does not wrap to 0.
    if (layout.output_size != uint64_t(len) + 1)
        return "its stream header says " + std::to_string(layout.output_size) +
               " bytes, the section table " + std::to_string(uint64_t(len) + 1);
    const uint8_t *bytes = image.at(s.prom, layout.length);
    if (!bytes || layout.length < kiln::kStreamHeaderSize)
        return "its stream of " + std::to_string(layout.length) + " bytes at " + hex(s.prom) +
               " runs past the end of the image";
    *stored = bytes;
    // The CRC comes before decoding, so altered bytes are reported as a mismatch and the decoder
    // is not run on them.
    if (crc32_of(bytes, layout.length) != crc)
        return "its stream does not match its CRC";
    // Must stay ahead of the output buffer, whose size comes from the table. A stream of 1000
    // bytes that is not range-coded may claim up to 1024000 bytes.
    if (s.size >
        (layout.range_coded ? max_range_coded_bytes : uint64_t(layout.length) * max_expansion))
        return "its " + std::to_string(s.size) + " bytes are more than a stream of " +
               std::to_string(layout.length) + " bytes can hold";
    // Decode wants word-aligned regions.
    std::vector<uint32_t> source(layout.length / 4 + 1);
    // The word count is rounded up with room to spare: 10 bytes give 10 / 4 + 1 = 3 words, or 12
    // bytes. The bounded decoder still gets the exact byte lengths.
    std::memcpy(source.data(), bytes, layout.length);
    std::vector<uint32_t> output(s.size / 4 + 1);
    const int status =
        kiln_decode_bounded(reinterpret_cast<const unsigned char *>(source.data()), layout.length,
                            reinterpret_cast<unsigned char *>(output.data()), s.size);
    if (status != KILN_DECODE_OK)
        return std::string("its stream does not decode: ") + decode_problem(status) + " (status " +
               std::to_string(status) + ")";
    return "";
}

// Reads the descriptor's fixed facts and its layout; false with the reason
// when the record is damaged.
bool read_record(const PromImage &image, uint32_t at, InfoLayout *layout, ImageReport *report,
                 std::string *error)
{
    auto field = [&](uint32_t offset) {
        uint32_t v = 0;
        image.word(at + offset, &v);
        return v;
    };
    layout->at = at;
    // These four counts fix the descriptor's size, so they have to be read before bytes() is
    // called. They are unchecked until the stated size and the CRC below agree with them.
    layout->fills = field(KILN_INFO_FILL_COUNT_AT);
    layout->sections = field(KILN_INFO_SECTION_COUNT_AT);
    layout->roms = field(KILN_INFO_ROM_COUNT_AT);
    layout->text_bytes = field(KILN_INFO_TEXT_BYTES_AT);
    const uint64_t bytes = layout->bytes();
    const KilnFamily *family = kiln_family_of_code(field(KILN_INFO_TARGET_AT));
    const uint32_t loader = field(KILN_INFO_LOADER_AT);
    const uint8_t *record = image.at(at, bytes);
    // The size the record states must equal the size its counts give, and that many bytes must lie
    // in the image. Later code walks the lists by these counts, and the loader word indexes
    // loader_names.
    if (field(KILN_INFO_BYTES_AT) != bytes || !record || !family || loader > 1) {
        *error = "damaged image descriptor at " + hex(at);
        return false;
    }
    std::vector<uint8_t> copy(record, record + bytes - 4);
    // These eight bytes count as zero in the record's CRC, so the image CRC kept there cannot
    // upset it; verify_regions compares that one separately. The record's own CRC is its last word
    // and lies outside the copy.
    std::fill_n(copy.begin() + KILN_INFO_IMAGE_CRC_AT, 8, 0);
    if (crc32_of(copy.data(), copy.size()) != be32(record + bytes - 4)) {
        *error = "damaged image descriptor at " + hex(at) + " (CRC mismatch)";
        return false;
    }
    report->family = family;
    report->target = family->option;
    report->loader = loader_names[loader];
    return true;
}

// Records the first damage found; the regions are checked in address order.
void damage(ImageReport *r, const std::string &region, const std::string &name,
            const std::string &what)
{
    // `verified` also serves as the latch: once it is false, later reports are dropped. The order
    // in which verify_regions runs its checks therefore decides which region is blamed.
    if (!r->verified)
        return;
    r->verified = false;
    r->damage_region = region;
    r->damaged = name;
    r->damage_text = what;
}

// The start-up code and the table's entries, each against its own CRC.
void check_code_and_table(const InfoLayout &layout, const ImageChecks &checks,
                          uint32_t stored_code_crc, const uint8_t *stored_entry_crcs,
                          ImageReport *report)
{
    if (checks.code_crc != stored_code_crc)
        damage(report, "start-up code", "start-up code",
               "its bytes from " + hex(report->check_start) + " to " + hex(report->table) +
                   " do not match their CRC");
    // Runs one past the last section because the end entry has a CRC too: 3 sections mean 4 CRCs,
    // or 16 bytes, from stored_entry_crcs.
    for (uint32_t i = 0; i <= layout.sections; ++i) {
        if (checks.entry_crcs[i] != be32(stored_entry_crcs + 4 * i))
            damage(report, "section table", "section table",
                   (i == layout.sections ? "its end entry " : "entry " + std::to_string(i) + " ") +
                       "at " + hex(report->table + KILN_SECTYPE_SIZE * i) +
                       " does not match its CRC");
    }
}

// One table entry as a section of the report, unchecked.
ImageReport::Section section_of(const PromImage &image, const uint8_t *e, uint32_t index)
{
    ImageReport::Section s;
    const uint8_t *name = e + KILN_SECTYPE_NAME;
    // Stops at the first zero or at the end of the field. A name that fills the field has no
    // terminator, so it is replaced by its index, such as "#2", and check_and_count reports it as
    // damage.
    s.name.assign(name, std::find(name, name + KILN_SECTION_NAME_SIZE, 0));
    s.name_terminated = s.name.size() < KILN_SECTION_NAME_SIZE;
    if (!s.name_terminated || s.name.empty())
        s.name = "#" + std::to_string(index);
    s.address = be32(e + KILN_SECTYPE_PADDR);
    s.prom = be32(e + KILN_SECTYPE_RADDR);
    s.compressed = be32(e + KILN_SECTYPE_COMP) != 0;
    // The table holds the length less one, so 0xffffffff wraps to a size of 0 here, which
    // check_and_count refuses as out of range.
    s.size = be32(e + KILN_SECTYPE_LEN) + 1;
    // Cut to 32 bits by saturating: a huge length from a damaged header stays huge instead of
    // wrapping to a small one that would look plausible.
    s.stored = uint32_t(std::min<uint64_t>(stored_bytes(image, e), UINT32_MAX));
    kiln::StreamLayout layout;
    const uint8_t *head = image.at(s.prom, kiln::kStreamHeaderSize);
    s.range_coded = s.compressed && head &&
                    kiln::read_stream_layout(head, kiln::kStreamHeaderSize, &layout) &&
                    layout.range_coded;
    return s;
}

// bootkiln places sections apart in PROM and in RAM; a table whose entries
// share bytes is damaged (and would have the same bytes checked and decoded
// over and over). Empty when they lie apart.
std::string overlap_problem(const std::vector<ImageReport::Section> &sections, bool in_prom)
{
    std::vector<const ImageReport::Section *> order;
    for (const ImageReport::Section &s : sections)
        order.push_back(&s);
    const auto start = [&](const ImageReport::Section *s) {
        return in_prom ? s->prom : s->address;
    };
    const auto end = [&](const ImageReport::Section *s) {
        // Ends are 64-bit, so a section that reaches the top of the address space does not wrap
        // round and seem to end before it starts.
        return uint64_t(start(s)) + (in_prom ? s->stored : uint64_t(s->size));
    };
    std::stable_sort(order.begin(), order.end(),
                     [&](const auto *a, const auto *b) { return start(a) < start(b); });
    // Comparing neighbours is enough: if a section reaches past the start of any later one, it
    // also reaches past the start of the next. With 0x200 bytes at 0x1000 and a section at 0x1100,
    // the end 0x1200 is beyond 0x1100. Sections that merely touch pass.
    for (size_t i = 1; i < order.size(); ++i) {
        if (end(order[i - 1]) > start(order[i]))
            return "sections " + order[i - 1]->name + " and " + order[i]->name + " overlap in " +
                   (in_prom ? "PROM" : "RAM") + " at " + hex(start(order[i]));
    }
    return "";
}

// Checks one section's name, size and stored bytes, and counts its work.
void check_and_count(const PromImage &image, const ImageReport::Section &s, uint32_t crc,
                     bool check, bool v8_multiply, BootCosts *costs, ImageReport *report)
{
    std::string what;
    const uint8_t *stored = nullptr;
    // The size tests must come before check_section, which is given size - 1; a size of 0 would
    // wrap there.
    if (!s.name_terminated)
        what = "its name is not terminated";
    else if (s.size == 0 || uint64_t(s.address) + s.size > (uint64_t(1) << 32))
        what = "its length is out of range";
    else if (check)
        what = check_section(image, s, s.size - 1, crc, &stored);
    if (!what.empty())
        damage(report, "section", s.name, what);
    // Ends up as the lowest PROM address of a section, or check_end when there are none, since
    // verify_regions starts it there.
    report->loader_end = std::min(report->loader_end, s.prom);
    // Decode's work is counted on streams found sound only: counting a
    // range-coded one decodes it, into the room its table entry claims.
    const bool sound = stored && what.empty();
    // A compressed section that was not checked or not found sound is passed on as uncompressed
    // with no stream bytes, so an estimate still comes out for a damaged image.
    costs->instructions += section_instructions(s.compressed && sound, s.size, stored,
                                                sound ? s.stored : 0, v8_multiply);
    costs->prom_data_bytes += s.stored;
    costs->compressed_bytes += s.compressed ? s.stored : 0;
}

// The section table, which must end where the descriptor says, as
// sectunpack ends it, with its sections apart.
void read_sections(const PromImage &image, const InfoLayout &layout, uint32_t crcs,
                   bool v8_multiply, BootCosts *costs, ImageReport *report)
{
    for (uint32_t i = 0; i <= layout.sections; ++i) {
        const uint8_t *e = image.at(report->table + i * KILN_SECTYPE_SIZE, KILN_SECTYPE_SIZE);
        const bool end = be32(e + KILN_SECTYPE_PADDR) == 0 && be32(e + KILN_SECTYPE_RADDR) == 0;
        // Catches both ways of disagreeing. With 3 sections, entries 0 to 2 must not be the end
        // mark and entry 3 must be. Entries gathered before the mismatch stay in the report and
        // are still checked.
        if (end != (i == layout.sections)) {
            damage(report, "section table", "section table",
                   end ? "it ends after " + std::to_string(i) + " entries, the descriptor counts " +
                             std::to_string(layout.sections)
                       : "it has more entries than the " + std::to_string(layout.sections) +
                             " the descriptor counts");
            break;
        }
        if (end)
            break;
        report->sections.push_back(section_of(image, e, i));
    }
    // Sections that share RAM are not decoded at all; the stored bytes are
    // checked while they add up to no more than twice the image, which a
    // sound image's, one damaged stream header among them, never exceed.
    const std::string in_ram = overlap_problem(report->sections, false);
    if (!in_ram.empty())
        damage(report, "section table", "section table", in_ram);
    // A range of 64 KiB gives a budget of 128 KiB. A section larger than what is left skips the
    // check of its bytes, though its name and length are still tested, and smaller ones after it
    // can still be checked.
    uint64_t budget = 2 * uint64_t(report->check_end - report->check_start);
    for (uint32_t i = 0; i < report->sections.size(); ++i) {
        const ImageReport::Section &s = report->sections[i];
        // Bytes beyond the image are found without reading them.
        const bool beyond = !image.at(s.prom, s.stored);
        const bool check = in_ram.empty() && (s.stored <= budget || beyond);
        if (check && !beyond)
            budget -= s.stored;
        uint32_t crc = 0;
        image.word(layout.at + crcs + 4 * i, &crc);
        check_and_count(image, s, crc, check, v8_multiply, costs, report);
    }
    // Comes after the sections' own checks, so a section with damaged bytes is named in preference
    // to the overlap. Overlap in RAM is reported earlier because it stops the decoding.
    const std::string in_prom = overlap_problem(report->sections, true);
    if (!in_prom.empty())
        damage(report, "section table", "section table", in_prom);
}

// The zero bytes that align the stored sections, between the descriptor
// and the tail.
void check_padding(const PromImage &image, uint32_t from, uint32_t to, ImageReport *report)
{
    // Sorted by PROM address, as the table's own order need not follow it. The pointers stay valid
    // because report->sections does not change during this check.
    std::vector<std::pair<uint64_t, const ImageReport::Section *>> starts;
    for (const ImageReport::Section &s : report->sections)
        starts.push_back({s.prom, &s});
    std::sort(starts.begin(), starts.end());
    uint64_t cursor = from;
    const ImageReport::Section *before = nullptr;
    auto zeros = [&](uint64_t end) {
        // Limits the scan to the padding's end, even if a damaged table places a section beyond
        // the tail's start.
        end = std::min<uint64_t>(end, to);
        for (uint64_t a = cursor; a < end; ++a) {
            if (*image.at(uint32_t(a), 1) != 0) {
                damage(report, "padding", "padding",
                       "byte " + hex(uint32_t(a)) +
                           (before ? " after section " + before->name : "") + " should be 0");
                return;
            }
        }
    };
    for (const auto &[start, s] : starts) {
        if (start > cursor)
            zeros(start);
        // Taking the maximum keeps the cursor from moving back when a section lies inside an
        // earlier one. From 0x100, with 0x1e bytes stored at 0x120 and a section at 0x140, the
        // bytes scanned are 0x100 to 0x11f and 0x13e to 0x13f.
        cursor = std::max(cursor, start + s->stored);
        before = s;
    }
    zeros(to);
}

void check_rom_segments(const PromImage &image, const InfoLayout &layout, ImageReport *report)
{
    // Each list entry is 12 bytes: address, size and CRC, one word apiece.
    for (uint32_t i = 0; i < layout.roms; ++i) {
        uint32_t addr = 0, size = 0, crc = 0;
        image.word(layout.at + layout.rom_list() + 12 * i, &addr);
        image.word(layout.at + layout.rom_list() + 12 * i + 4, &size);
        image.word(layout.at + layout.rom_list() + 12 * i + 8, &crc);
        const uint8_t *bytes = image.at(addr, size);
        const std::string name = "PROM segment at " + hex(addr);
        if (!bytes)
            damage(report, "PROM segment", name,
                   "its " + std::to_string(size) + " bytes lie outside the image");
        else if (crc32_of(bytes, size) != crc)
            damage(report, "PROM segment", name, "its bytes do not match their CRC");
    }
}

// The descriptor's words, by their offset in it.
struct DescriptorFields {
    const PromImage &image;
    uint32_t at;

    uint32_t operator()(uint32_t offset) const
    {
        uint32_t v = 0;
        image.word(at + offset, &v);
        return v;
    }
};

// The start-up plan at the address the descriptor gives, and the texts.
void read_settings(const PromImage &image, const InfoLayout &layout, ImageReport *report)
{
    uint32_t plan = 0, plan_bytes = 0;
    image.word(layout.at + KILN_INFO_PLAN_AT, &plan);
    image.word(layout.at + KILN_INFO_PLAN_BYTES_AT, &plan_bytes);
    // A plan of another size than this build's kiln_plan is not interpreted: plan_read stays false
    // and the rest of the report is still filled.
    const uint8_t *p = plan_bytes == sizeof(kiln_plan) ? image.at(plan, plan_bytes) : nullptr;
    if (p) {
        uint32_t words[sizeof(kiln_plan) / 4];
        for (size_t i = 0; i < sizeof words / 4; ++i)
            words[i] = be32(p + 4 * i);
        // The words were turned from big-endian into the host's order one by one, which suits
        // 32-bit fields; a narrower field in kiln_plan would land in the wrong place on a
        // little-endian host.
        std::memcpy(&report->plan, words, sizeof words);
        report->plan_read = true;
    }
    const DescriptorFields field{image, layout.at};
    report->flags = field(KILN_INFO_FLAGS_AT);
    report->freq_mhz = field(KILN_INFO_FREQ_AT);
    report->baud = field(KILN_INFO_BAUD_AT);
    report->romws = field(KILN_INFO_ROMWS_AT);
    report->romwidth = field(KILN_INFO_ROMWIDTH_AT);
    report->ramrws = field(KILN_INFO_RAMRWS_AT);
    report->ramwws = field(KILN_INFO_RAMWWS_AT);
    report->ramwidth = field(KILN_INFO_RAMWIDTH_AT);
    const uint8_t *texts = image.at(uint32_t(layout.at + layout.texts()), layout.text_bytes);
    std::vector<std::string> parts;
    // Cuts the block at its zero bytes. Characters after the last zero have no terminator and are
    // dropped.
    for (uint32_t i = 0, start = 0; texts && i < layout.text_bytes; ++i) {
        if (texts[i] != 0)
            continue;
        parts.emplace_back(texts + start, texts + i);
        start = i + 1;
    }
    // Removes the empty texts that extra zeros at the end produce. This can also remove an empty
    // second half of the last input pair, which the loop below puts back as "".
    while (!parts.empty() && parts.back().empty())
        parts.pop_back();
    for (size_t i = 0; i < parts.size(); ++i) {
        if (i == 0)
            report->generator = parts[i];
        else if (i == 1)
            report->linker = parts[i];
        else if (i % 2 == 0)
            report->inputs.push_back({parts[i], i + 1 < parts.size() ? parts[i + 1] : ""});
    }
}

// The addresses the descriptor states, and what the boot's estimate takes
// from it.
BootCosts read_stated(const DescriptorFields &field, uint32_t flags, ImageReport *report)
{
    report->check_start = field(KILN_INFO_PROM_START_AT);
    report->check_end = field(KILN_INFO_PROM_END_AT);
    report->crc32 = field(KILN_INFO_IMAGE_CRC_AT);
    report->table = field(KILN_INFO_SECTIONS_AT);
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
    // Needs report->family, which read_record has set by the time fill_report runs.
    costs.controller = report->family->memory_controller;
    // A flag counts only when the target family has the unit in question, here a memory controller
    // and below it the caches.
    costs.reset_timing =
        costs.controller != KilnMemoryController::none && (flags & KILN_INFO_FLAG_RESET_TIMING);
    costs.caches = report->family->has(unit_caches) && (flags & KILN_INFO_FLAG_CACHES);
    return costs;
}

// Every region against its check: start-up code, table, sections, padding,
// boot code data, segments kept in PROM and the whole.
void verify_regions(const PromImage &image, const InfoLayout &layout, const ImageChecks &checks,
                    const DescriptorFields &field, uint32_t flags, BootCosts *costs,
                    ImageReport *report)
{
    // Has to be set before the first check, because damage() ignores reports while it is false.
    report->verified = true;
    report->loader_end = report->check_end;
    check_code_and_table(layout, checks, field(KILN_INFO_CODE_CRC_AT),
                         image.at(layout.at + layout.entry_crcs(), 4 * (layout.sections + 1)),
                         report);
    read_sections(image, layout, uint32_t(layout.section_crcs()),
                  flags & KILN_INFO_FLAG_V8_MULTIPLY, costs, report);
    // Must follow read_sections, which fills the list of sections whose gaps are scanned here.
    check_padding(image, uint32_t(layout.at + layout.bytes()), checks.tail_start, report);
    if (checks.tail_crc != field(KILN_INFO_TAIL_CRC_AT))
        damage(report, "boot code data", "boot code data",
               "the bytes from " + hex(checks.tail_start) + " to " + hex(report->check_end) +
                   " (the boot code's constants and initial data) do not match their CRC");
    check_rom_segments(image, layout, report);
    // Comes last so that a narrower region found above is the one reported. It also covers bytes
    // in the checked range that none of the other checks looks at.
    if (checks.image_crc != report->crc32)
        damage(report, "image", "image",
               "the CRC-32 of its PROM bytes is " + hex(checks.image_crc) + ", the image states " +
                   hex(report->crc32));
}

// Everything the descriptor states and every region's check.
void fill_report(const PromImage &image, const InfoLayout &layout, const ImageChecks &checks,
                 ImageReport *report)
{
    const DescriptorFields field{image, layout.at};
    const uint32_t flags = field(KILN_INFO_FLAGS_AT);
    BootCosts costs = read_stated(field, flags, report);
    uint64_t app_start = UINT64_MAX, app_end = 0;
    auto cover = [&](uint64_t start, uint64_t end) {
        app_start = std::min(app_start, start);
        app_end = std::max(app_end, end);
    };
    for (uint32_t i = 0; i < layout.fills; ++i) {
        const uint32_t start = field(layout.fill_list() + 8 * i);
        const uint32_t end = field(layout.fill_list() + 8 * i + 4);
        // A fill whose end is not past its start is recorded with size 0, and it widens the
        // application's range by nothing beyond its start address.
        report->fills.push_back({start, end > start ? end - start : 0});
        cover(start, std::max(start, end));
        costs.instructions += fill_instructions(start, end);
    }
    // Has to run before the loop below, since it fills report->sections, and before the estimate,
    // since it adds the sections' work to `costs`.
    verify_regions(image, layout, checks, field, flags, &costs, report);
    DecodeKind decode_kind = DecodeKind::none;
    for (const ImageReport::Section &s : report->sections) {
        if (s.compressed)
            decode_kind = s.range_coded ? DecodeKind::range_coded : DecodeKind::standard;
        cover(s.address, uint64_t(s.address) + s.size);
    }
    // With no fills and no sections the range is still at its starting values, so it becomes an
    // empty one at the start of RAM.
    if (app_start == UINT64_MAX)
        app_start = app_end = report->ram_start;
    report->app_start = uint32_t(app_start);
    // A section that ends exactly at 4 GiB gives 0x100000000, which does not fit the field, so it
    // is stored as 0xffffffff rather than 0.
    report->app_end = uint32_t(std::min<uint64_t>(app_end, UINT32_MAX));
    if (flags & KILN_INFO_FLAG_SELFCHECK) {
        costs.selfcheck_bytes = report->check_end - report->check_start;
        costs.instructions += selfcheck_instructions(costs.selfcheck_bytes);
    }
    if (costs.caches)
        costs.cached_fetch_words = cached_fetch_words(flags & KILN_INFO_FLAG_MESSAGES,
                                                      flags & KILN_INFO_FLAG_PNP_SCAN, decode_kind);
    report->estimate = estimate_boot(costs);
    read_settings(image, layout, report);
}

} // namespace

bool read_image_report(const std::string &path, ImageReport *report, std::string *error,
                       ImageContents *contents)
{
    *report = ImageReport();
    std::vector<uint8_t> data;
    if (!read_input_file(path, &data, error))
        return false;
    // The report shows the resolved path; when realpath fails, the path as given is used instead.
    char resolved[PATH_MAX];
    return read_image_bytes(std::move(data), realpath(path.c_str(), resolved) ? resolved : path,
                            report, error, contents);
}

// Returns false when the input cannot be read as an image at all. Damage in a region still returns
// true, with `verified` false and the damage texts set, so callers must look at both.
bool read_image_bytes(std::vector<uint8_t> data, const std::string &path, ImageReport *report,
                      std::string *error, ImageContents *contents)
{
    *report = ImageReport();
    report->path = path;
    report->file_bytes = data.size();
    {
        // The digest covers the file's bytes as given, so it has to be taken before load_image
        // takes over the buffer.
        Sha256 sha;
        sha.add(data.data(), data.size());
        report->sha256 = sha.hex_digest();
    }

    PromImage image;
    bool placed = true;
    if (!load_image(std::move(data), report, &image, &placed, error))
        return false;
    uint32_t at = 0;
    std::string problem;
    if (image.runs().empty() || !find_info_record(&image, placed, &at, &problem)) {
        *error = problem.empty() ? "not a bootkiln image (no image descriptor found)" : problem;
        return false;
    }
    InfoLayout layout;
    if (!read_record(image, at, &layout, report, error))
        return false;
    ImageChecks checks;
    if (!compute_checks(image, layout, &checks, error))
        return false;
    report->prom_start = image.runs().front().addr;
    // Measures from the first run's start to the last run's end, gaps included: 0x100 bytes at 0
    // and 0x100 at 0x1000 give 0x1100. This relies on the runs being in address order.
    report->prom_used = image.runs().back().end() - image.runs().front().addr;
    fill_report(image, layout, checks, report);
    // The contents are optional and are filled after all the failing returns, so on failure the
    // caller's object is left as it was.
    if (contents) {
        *contents = ImageContents();
        for (const PromImage::Run &r : image.runs()) {
            // The bytes are copied because `image` is destroyed when this function returns.
            const uint8_t *bytes = image.at(r.addr, r.size);
            contents->runs.push_back({r.addr, std::vector<uint8_t>(bytes, bytes + r.size)});
        }
        contents->freq_mhz = report->freq_mhz;
        contents->baud = report->baud;
        contents->romws = report->romws;
        contents->romwidth = report->romwidth;
    }
    return true;
}
