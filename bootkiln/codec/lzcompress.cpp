// SPDX-License-Identifier: Apache-2.0 WITH LLVM-exception
// The PROM-size level's encoder: liblzma's raw encoder (its SPARC filter,
// then the LZMA1 coder without an end marker) under our own header, with a
// search over the coder's settings per section.
#include "lzcompress.h"

#include "byteorder.h"
#include "compress.h"
#include "lzdecode.h"

#include <lzma.h>

#include <algorithm>
#include <cstring>

namespace kiln
{
namespace
{

using codec::get_be32;
using codec::put_be32;
using u8 = unsigned char;
using u32 = std::uint32_t;

// The stream's CRC: over everything but its own field.
u32 stream_crc(const u8 *stream, std::size_t length)
{
    u32 crc = lzma_crc32(stream, KILN_LZ_STREAM_CRC, 0);
    return lzma_crc32(stream + KILN_LZ_STREAM_CRC + 4, length - KILN_LZ_STREAM_CRC - 4, crc);
}

// The filter chain for the settings: the SPARC filter from position 0 (the
// decoder undoes it by the offset in the section) where asked, then the
// coder with the section's size known, so that no end marker is written.
struct Chain {
    lzma_options_lzma coder{};
    lzma_options_bcj sparc{};
    lzma_filter filters[3]{};

    Chain(const LzSettings &s, std::size_t size)
    {
        lzma_lzma_preset(&coder, 9 | (s.extreme ? LZMA_PRESET_EXTREME : 0));
        // The whole section is the window: the decoder reaches back to its
        // start. Rounded up for the match finder's hash sizing.
        u32 dict = LZMA_DICT_SIZE_MIN;
        while (dict < size && dict < (1u << 30))
            dict <<= 1;
        coder.dict_size = dict;
        coder.lc = s.lc;
        coder.lp = s.lp;
        coder.pb = s.pb;
        coder.ext_flags = 0;
        lzma_set_ext_size(coder, size);
        sparc.start_offset = 0;
        lzma_filter *f = filters;
        if (s.calls)
            *f++ = {LZMA_FILTER_SPARC, &sparc};
        *f++ = {LZMA_FILTER_LZMA1EXT, &coder};
        *f = {LZMA_VLI_UNKNOWN, nullptr};
    }
};

// The stream for the settings, header and CRCs included; false with the
// coder's complaint when it fails.
bool encode(const u8 *data, std::size_t size, const LzSettings &s, u32 output_crc,
            std::vector<u8> *stream, std::string *error)
{
    Chain chain(s, size);
    std::vector<u8> out(KILN_LZ_HEADER_SIZE + size + size / 8 + 1024);
    std::size_t pos = KILN_LZ_HEADER_SIZE;
    const lzma_ret ret =
        lzma_raw_buffer_encode(chain.filters, nullptr, data, size, out.data(), &pos, out.size());
    if (ret != LZMA_OK) {
        *error = "the range coder failed (liblzma status " + std::to_string(int(ret)) + ")";
        return false;
    }
    out.resize(pos);
    u8 *h = out.data();
    put_be32(h + KILN_LZ_HEAD, (u32(KILN_LZ_MAGIC) << 16) | (KILN_LZ_VERSION << 8) |
                    (s.calls ? KILN_LZ_FLAG_CALLS : 0));
    put_be32(h + KILN_LZ_PARAMS, (s.lc << 24) | (s.lp << 16) | (s.pb << 8));
    put_be32(h + KILN_LZ_SIZE, u32(size));
    put_be32(h + KILN_LZ_LENGTH, u32(pos));
    put_be32(h + KILN_LZ_OUTPUT_CRC, output_crc);
    put_be32(h + KILN_LZ_STREAM_CRC, stream_crc(h, pos));
    *stream = std::move(out);
    return true;
}

// Decodes the stream with the target's decoder and compares.
bool check(const u8 *data, std::size_t size, const std::vector<u8> &stream, std::string *error)
{
    std::vector<u8> back(size + 1);
    const int status =
        kiln_lz_decode_bounded(stream.data(), stream.size(), back.data(), back.size());
    if (status != KILN_DECODE_OK || std::memcmp(back.data(), data, size) != 0) {
        *error = "internal error: the range-coded stream does not decode back (status " +
                 std::to_string(status) + ")";
        return false;
    }
    return true;
}

// Sections larger than this choose their settings on a sample of slices.
constexpr std::size_t kSampleFrom = 2u << 20;
constexpr std::size_t kSampleSlices = 4;
constexpr std::size_t kSampleSlice = 256u << 10;

// The settings tried, smallest stream kept: literal contexts that suit
// 32-bit words (position bits) and bytes (context bits), within the state
// the target keeps.
std::vector<LzSettings> candidates(bool calls_possible)
{
    std::vector<LzSettings> list;
    for (unsigned lc = 0; lc <= KILN_LZ_MAX_LC; lc++) {
        for (unsigned lp = 0; lp <= 2 && lc + lp <= KILN_LZ_MAX_LITERAL_BITS; lp++) {
            for (int calls = calls_possible ? 1 : 0; calls >= 0; calls--) {
                LzSettings s;
                s.lc = lc;
                s.lp = lp;
                s.pb = 2;
                s.calls = calls != 0;
                list.push_back(s);
            }
        }
    }
    return list;
}

} // namespace

bool lz_compress_with(const unsigned char *data, std::size_t size, const LzSettings &settings,
                      std::vector<unsigned char> *stream, std::string *error)
{
    if (size > kMaxSectionSize) {
        *error = "section of " + std::to_string(size) + " bytes is larger than the " +
                 std::to_string(kMaxSectionSize) + " bytes a stream can hold";
        return false;
    }
    std::vector<u8> out;
    if (!encode(data, size, settings, lzma_crc32(data, size, 0), &out, error) ||
        !check(data, size, out, error))
        return false;
    *stream = std::move(out);
    return true;
}

bool lz_compress_section(const unsigned char *data, std::size_t size, bool code,
                         std::uint32_t load_address, std::vector<unsigned char> *stream,
                         std::string *error, LzSettings *chosen)
{
    if (size > kMaxSectionSize) {
        *error = "section of " + std::to_string(size) + " bytes is larger than the " +
                 std::to_string(kMaxSectionSize) + " bytes a stream can hold";
        return false;
    }
    // A large section chooses its settings on a sample, which keeps the
    // search to seconds (each setting takes about half a second a
    // megabyte): slices from across it, word-aligned so that its
    // instructions stay instructions.
    std::vector<u8> sample;
    const u8 *tried = data;
    std::size_t tried_size = size;
    if (size > kSampleFrom) {
        for (std::size_t i = 0; i < kSampleSlices; i++) {
            const std::size_t at = (size - kSampleSlice) / (kSampleSlices - 1) * i & ~std::size_t(3);
            sample.insert(sample.end(), data + at, data + at + kSampleSlice);
        }
        tried = sample.data();
        tried_size = sample.size();
    }
    const u32 crc = lzma_crc32(data, size, 0);
    std::vector<u8> best, out;
    LzSettings best_settings;
    for (const LzSettings &s : candidates(code && (load_address & 3) == 0)) {
        if (!encode(tried, tried_size, s, crc, &out, error))
            return false;
        if (best.empty() || out.size() < best.size()) {
            best.swap(out);
            best_settings = s;
        }
    }
    if (tried != data && !encode(data, size, best_settings, crc, &best, error))
        return false;
    if (!check(data, size, best, error))
        return false;
    *stream = std::move(best);
    if (chosen)
        *chosen = best_settings;
    return true;
}

bool lz_expand_reference(const unsigned char *stream, std::size_t size,
                         std::vector<unsigned char> *out, std::string *error)
{
    if (size < KILN_LZ_HEADER_SIZE || get_be32(stream + KILN_LZ_HEAD) >> 16 != KILN_LZ_MAGIC) {
        *error = "not a range-coded stream";
        return false;
    }
    const u32 length = get_be32(stream + KILN_LZ_LENGTH);
    const u32 params = get_be32(stream + KILN_LZ_PARAMS);
    if (length < KILN_LZ_HEADER_SIZE || length > size) {
        *error = "stream length " + std::to_string(length) + " outside the " +
                 std::to_string(size) + " bytes stored";
        return false;
    }
    if (stream_crc(stream, length) != get_be32(stream + KILN_LZ_STREAM_CRC)) {
        *error = "the stream fails its CRC";
        return false;
    }
    LzSettings s;
    s.lc = params >> 24;
    s.lp = (params >> 16) & 0xff;
    s.pb = (params >> 8) & 0xff;
    s.calls = (get_be32(stream + KILN_LZ_HEAD) & KILN_LZ_FLAG_CALLS) != 0;
    const u32 output_size = get_be32(stream + KILN_LZ_SIZE);
    Chain chain(s, output_size);
    std::vector<u8> bytes(output_size);
    std::size_t in_pos = KILN_LZ_HEADER_SIZE, out_pos = 0;
    const lzma_ret ret = lzma_raw_buffer_decode(chain.filters, nullptr, stream, &in_pos, length,
                                                bytes.data(), &out_pos, bytes.size());
    if (ret != LZMA_OK || out_pos != output_size) {
        *error = "the coded data do not decode (liblzma status " + std::to_string(int(ret)) + ")";
        return false;
    }
    if (lzma_crc32(bytes.data(), bytes.size(), 0) != get_be32(stream + KILN_LZ_OUTPUT_CRC)) {
        *error = "the decoded section fails its CRC";
        return false;
    }
    *out = std::move(bytes);
    return true;
}

} // namespace kiln
