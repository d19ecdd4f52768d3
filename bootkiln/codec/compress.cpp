// SPDX-License-Identifier: Apache-2.0 WITH LLVM-exception
// The section compressor: an LZ77 parse chosen by dynamic programming over
// exact bit costs, written in the stream format that decode.c reads. Here
// the section's way of writing is chosen (as code or as plain bytes, in one
// region or several) and the stream finished; sectionparse.h parses it
// within Decode's budget, with the parser (parser.h), the cost model
// (costmodel.h), the region planner (regions.h) and the bit writer
// (bitwriter.h).
#include "compress.h"

#include "byteorder.h"
#include "costmodel.h"
#include "decode.h"
#include "regions.h"
#include "sectionparse.h"

#include <cstring>

namespace kiln
{
namespace
{

using namespace codec;

// A section of kCalibrateFrom bytes or more, where a second parse costs
// noticeable time, is first sampled: kSampleSlices slices of kSliceBytes
// spread over it are parsed as one section, and the charge that sample needs
// to keep kSampleMargin under the budget is the charge of the section's
// first parse. The sample's figure strays from the section's by a few tenths
// either way (its matches find less before them, but not always the same
// kind); with the margin the first parse is most often the only one, and a
// section that still misses the budget is parsed again.
constexpr u32 kCalibrateFrom = 512 * 1024;
constexpr u32 kSampleSlices = 8;
constexpr u32 kSliceBytes = 16 * 1024;
constexpr double kSampleMargin = 0.2;

// A code section of kChooseBySampleFrom bytes or more chooses how it is
// written (as code or as plain bytes) by the same sample; a smaller one is
// written both ways and keeps the smaller stream.
constexpr u32 kChooseBySampleFrom = 192 * 1024;

// Sections with regions of up to kReplanUpTo bytes whose Decode takes
// kReplanFrom instructions per byte or more under the budget are parsed
// again (see parse_mixed).
constexpr u32 kReplanUpTo = 1024 * 1024;
constexpr double kReplanFrom = 0.1;

// Rewrites the displacement of every CALL within +-16 MB into the absolute
// target's word address (modulo 2^23), so that calls of one routine from
// different places become equal words. Decode applies the inverse.
void rewrite_calls(std::vector<u8> &data, u32 load_address)
{
    constexpr u32 mask = KILN_STREAM_DISP_MASK, bias = KILN_STREAM_DISP_BIAS;
    u32 pc = load_address >> 2;
    for (std::size_t i = 0; i + 4 <= data.size(); i += 4, pc++) {
        u32 w = get_be32(&data[i]);
        if ((w & ~mask) != KILN_STREAM_CALL_OP)
            continue;
        u32 field = ((w & mask) + bias) & mask;
        if (field >= KILN_STREAM_DISP_SET)
            continue;
        field = ((field + pc) & (KILN_STREAM_DISP_SET - 1)) - bias;
        put_be32(&data[i], KILN_STREAM_CALL_OP | (field & mask));
    }
}

// A way to write a section: with CALL targets made absolute or as it is,
// with match offsets in units of 1 << `shift` bytes.
struct Way {
    bool calls;
    u32 shift;
};

// The ways to write a section: for code, CALL targets made absolute with
// offsets in words (instructions match instructions), or in bytes (for code
// mixed with data, as in a small program's one segment); and plain bytes,
// for data. The smallest stream wins.
std::vector<Way> ways_to_write(const CompressOptions &options, u32 load_address, u32 n)
{
    std::vector<Way> ways;
    if (options.code && (load_address & 3) == 0) {
        ways.push_back({true, 2});
        if (n >= kSmallestFrom)
            ways.push_back({true, 0});
    }
    ways.push_back({false, 0});
    return ways;
}

// A section to compress: its bytes as they are and with CALLs rewritten,
// the ways to write it, Decode's budget for it, and the charge of every
// block's first parse.
struct Section {
    Section(const u8 *data, u32 size, u32 load_address, const CompressOptions &options);

    const std::vector<u8> &bytes(bool calls) const { return calls ? called : plain; }

    // Code mixed with data (a program's one segment: instructions, then
    // tables and strings) is written in regions, with word offsets where
    // they suit and byte offsets elsewhere. A section parsed both ways
    // finds them by the bits each way spent on every stretch, and keeps
    // them only where the stream comes out smaller; a larger one, parsed
    // once, finds them by a quick parse in both units.
    bool mixable() const { return ways.size() > 2; }

    u32 n;
    std::vector<Way> ways;
    std::vector<u8> plain, called;
    // Large enough for the time to matter: the way is chosen by a sample,
    // and a section of kCalibrateFrom bytes or more starts at the charge
    // the sample needs (most often the usual one).
    bool by_sample;
    double budget;
    u32 percent = 100;
};

Section::Section(const u8 *data, u32 size, u32 load_address, const CompressOptions &options)
    : n(size), ways(ways_to_write(options, load_address, size)), plain(data, data + size),
      by_sample(ways.size() > 1 ? size >= kChooseBySampleFrom : size >= kCalibrateFrom),
      budget(decode_budget(size))
{
    if (ways.size() > 1) {
        called = plain;
        rewrite_calls(called, load_address);
    }
}

// For calibrating a large section: kSampleSlices slices of kSliceBytes
// spread evenly over it, at whole words, in one buffer.
std::vector<u8> calibration_sample(const std::vector<u8> &data, u32 n)
{
    std::vector<u8> sample;
    sample.reserve(std::size_t(kSampleSlices) * kSliceBytes);
    for (u32 k = 0; k < kSampleSlices; k++) {
        u32 at = u32(std::uint64_t(n - kSliceBytes) * k / (kSampleSlices - 1)) & ~3u;
        sample.insert(sample.end(), data.begin() + at, data.begin() + at + kSliceBytes);
    }
    return sample;
}

// The way whose sample gives the smallest stream; sets the section's first
// charge from it.
std::size_t choose_by_sample(Section &s)
{
    std::size_t way = 0, best = 0;
    for (std::size_t k = 0; k < s.ways.size(); k++) {
        const Way &w = s.ways[k];
        std::vector<u8> sample = calibration_sample(s.bytes(w.calls), s.n);
        StreamWriter out(sample.data(), w.shift);
        u32 percent =
            parse_section(sample.data(), u32(sample.size()), {{u32(sample.size()), w.shift}},
                          w.calls, 100, true, kDecodeBudget - kSampleMargin, out)
                .first_percent;
        std::size_t bytes = out.bytes.size() + out.bits.size();
        if (k == 0 || bytes < best) {
            best = bytes;
            way = k;
            s.percent = s.n >= kCalibrateFrom ? percent : 100;
        }
    }
    return way;
}

// The stream of the best parse so far: its byte part (after the room for
// the header and the switch list) and control bits, its regions, and
// Decode's estimated work on it, in all and per region.
struct Best {
    std::vector<u8> bytes, bits;
    std::vector<Region> regions;
    bool calls = false;
    double work = 0;
    std::vector<double> region_work;
};

// Parses the section with CALLs rewritten or not, in `regions`, and keeps
// the stream in `*best` where it is smaller, but never one over the budget
// against one within it; returns whether it did. With `profile`, as
// parse_section.
bool try_parse(const Section &s, bool calls, const std::vector<Region> &regions,
               std::vector<u32> *profile, Best *best)
{
    const std::vector<u8> &data = s.bytes(calls);
    StreamWriter writer(data.data(), regions[0].shift, regions.size() - 1);
    ParseResult parse = parse_section(data.data(), s.n, regions, calls, s.percent, false, s.budget,
                                      writer, profile);
    bool within = parse.work <= s.budget * s.n, best_within = best->work <= s.budget * s.n;
    bool smaller =
        writer.bytes.size() + writer.bits.size() < best->bytes.size() + best->bits.size();
    if (!best->bytes.empty() && !(within > best_within || (within == best_within && smaller)))
        return false;
    *best = Best{std::move(writer.bytes),     std::move(writer.bits), regions, calls, parse.work,
                 std::move(parse.region_work)};
    return true;
}

// The section each way, in one region: where the section is chosen by
// sample, only the way `sampled`, and none where the sample found regions
// (`mixed`). Where regions are to be found from the parses, the code ways
// profile their bits in `profiles` (byte offsets, word offsets).
void parse_ways(const Section &s, std::size_t sampled, const std::vector<Region> &mixed,
                std::vector<u32> profiles[2], Best *best)
{
    for (std::size_t k = 0; k < s.ways.size(); k++) {
        const Way &w = s.ways[k];
        if (s.by_sample && (k != sampled || mixed.size() > 1))
            continue;
        std::vector<u32> *profile = nullptr;
        if (s.mixable() && !s.by_sample && w.calls) {
            profile = &profiles[w.shift != 0];
            profile->assign((s.n + kProfileChunk - 1) / kProfileChunk, 0);
        }
        try_parse(s, w.calls, {{s.n, w.shift}}, profile, best);
    }
}

// The code section in the regions found, where there is more than one.
void parse_mixed(const Section &s, const std::vector<Region> &mixed, Best *best)
{
    if (mixed.size() <= 1 || !try_parse(s, true, mixed, nullptr, best))
        return;
    // The regions parsed in turn each kept to the budget, though the byte
    // regions, most often tables and strings, take Decode less: up to
    // kReplanUpTo bytes, the section is parsed again with what they left
    // over planned for the word regions.
    double left = s.budget * s.n - best->work;
    if (s.n <= kReplanUpTo && left > kReplanFrom * s.n)
        try_parse(s, true, planned_regions(mixed, best->region_work, left), nullptr, best);
}

// The smallest stream of the ways and regions tried.
Best best_stream(Section &s)
{
    std::size_t sampled = s.by_sample ? choose_by_sample(s) : 0;
    Best best;
    std::vector<Region> mixed;
    std::vector<u32> profiles[2];
    if (s.mixable() && s.by_sample)
        mixed = choose_regions(quick_profile(s.called.data(), s.n, 0),
                               quick_profile(s.called.data(), s.n, 2), s.n, kQuickSwitchBits);
    parse_ways(s, sampled, mixed, profiles, &best);
    if (s.mixable() && !s.by_sample)
        mixed = choose_regions(profiles[0], profiles[1], s.n, kSwitchBits);
    parse_mixed(s, mixed, &best);
    return best;
}

// Stored as it is where that is as small, or where Decode would be slow.
bool better_stored(const Section &s, const Best &best, const CompressOptions &options)
{
    std::size_t stream_size = (best.bytes.size() + best.bits.size() + 3) & ~std::size_t(3);
    return options.can_store_plain && s.n &&
           (stream_size >= ((std::size_t(s.n) + 3) & ~std::size_t(3)) ||
            best.work > s.budget * s.n);
}

// The two running sums that Decode checks, over the stream's first word
// and every word after the sums (the stream is a whole number of words).
void put_checksum(std::vector<u8> &stream)
{
    u32 a = get_be32(&stream[KILN_STREAM_HEAD]), b = a;
    for (std::size_t i = KILN_STREAM_SUMMED_FROM; i < stream.size(); i += 4) {
        a += get_be32(&stream[i]);
        b += a;
    }
    put_be32(&stream[KILN_STREAM_SUM_A], a);
    put_be32(&stream[KILN_STREAM_SUM_B], b);
}

void put_switch_list(std::vector<u8> &stream, const std::vector<Region> &regions)
{
    put_be32(&stream[kStreamHeaderSize], u32(regions.size() - 1));
    for (std::size_t r = 0; r + 1 < regions.size(); r++)
        put_be32(&stream[kStreamHeaderSize + 4 * (r + 1)], regions[r].end);
}

void put_header(std::vector<u8> &stream, const Best &best, u32 n, u32 load_address, u32 byte_part)
{
    u32 head = (KILN_STREAM_MAGIC << 16) | (KILN_STREAM_VERSION << 8) |
               (best.calls ? KILN_STREAM_FLAG_CALLS : 0) |
               (best.regions[0].shift ? KILN_STREAM_FLAG_WORD_OFFSETS : 0) |
               (best.regions.size() > 1 ? KILN_STREAM_FLAG_SWITCHES : 0);
    put_be32(&stream[KILN_STREAM_HEAD], head);
    put_be32(&stream[KILN_STREAM_SIZE], n);
    put_be32(&stream[KILN_STREAM_LENGTH], u32(stream.size()));
    put_be32(&stream[KILN_STREAM_BYTE_PART], byte_part);
    put_be32(&stream[KILN_STREAM_LOAD], best.calls ? load_address : 0);
}

// Completes the stream in `best->bytes` (its header's room, the switch
// list's room and the byte part): the switch list, the control bits,
// padding to a whole number of words, the header and the checksum.
bool finish_stream(Best *best, u32 n, u32 load_address, std::string *error)
{
    std::vector<u8> &out = best->bytes;
    std::size_t list = best->regions.size() > 1 ? 4 * best->regions.size() : 0;
    u32 byte_part = u32(out.size() - kStreamHeaderSize - list);
    if (list)
        put_switch_list(out, best->regions);
    out.insert(out.end(), best->bits.begin(), best->bits.end());
    // Zero bytes after the bits make the stream a whole number of words.
    out.resize((out.size() + 3) & ~std::size_t(3), 0);
    if (out.size() > 0xffffffffu) {
        *error = "compressed stream longer than 4 GB";
        return false;
    }
    put_header(out, *best, n, load_address, byte_part);
    put_checksum(out);
    return true;
}

// Whether Decode gives `size` bytes of `data` back from `stream`; an
// internal error in `*error` when not.
bool decodes_to(const std::vector<u8> &stream, const u8 *data, std::size_t size, std::string *error)
{
    // Decode wants word-aligned regions.
    std::vector<u32> check(size / 4 + 1);
    std::vector<u32> copy(stream.size() / 4 + 1);
    std::memcpy(copy.data(), stream.data(), stream.size());
    int status = kiln_decode_bounded(reinterpret_cast<const u8 *>(copy.data()), stream.size(),
                                     reinterpret_cast<u8 *>(check.data()), size);
    if (status != KILN_DECODE_OK || (size && std::memcmp(check.data(), data, size) != 0)) {
        *error = "internal error: the compressed stream does not decode to the section (status " +
                 std::to_string(status) + ")";
        return false;
    }
    return true;
}

} // namespace

bool compress_section(const unsigned char *data, std::size_t size, std::uint32_t load_address,
                      const CompressOptions &options, std::vector<unsigned char> *stream,
                      std::string *error, CompressStats *stats)
{
    if (size > kMaxSectionSize) {
        *error = "section of " + std::to_string(size) + " bytes is larger than the " +
                 std::to_string(kMaxSectionSize) + " bytes a stream can hold";
        return false;
    }
    Section section(data, u32(size), load_address, options);
    Best best = best_stream(section);
    if (better_stored(section, best, options)) {
        stream->clear();
        if (stats)
            *stats = CompressStats{0, true};
        return true;
    }
    if (!finish_stream(&best, section.n, load_address, error) ||
        !decodes_to(best.bytes, data, size, error))
        return false;
    *stream = std::move(best.bytes);
    if (stats)
        *stats = CompressStats{section.n ? best.work / section.n : 0, false};
    return true;
}

} // namespace kiln
