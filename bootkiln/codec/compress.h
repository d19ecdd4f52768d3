// SPDX-License-Identifier: Apache-2.0 WITH LLVM-exception
// Compressing sections for boot images: the stream that Decode (decode.h)
// expands on the target.
#ifndef KILN_CODEC_COMPRESS_H
#define KILN_CODEC_COMPRESS_H

#include "decode.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace kiln
{

// Bytes of the stream header; a stream is never shorter.
constexpr std::size_t kStreamHeaderSize = KILN_STREAM_HEADER_SIZE;

// Largest section the stream format can hold.
constexpr std::size_t kMaxSectionSize = 0x7fffffff;

struct CompressOptions {
    // Section holds SPARC instructions: CALL displacements are turned into
    // absolute targets before matching, which makes repeated calls of one
    // routine alike, and match offsets count in whole words; where tables
    // and strings lie among the code, those stretches count them in bytes.
    // Only used when `load_address` is word-aligned, and only where that
    // gives the smaller stream (the section is written as plain bytes
    // otherwise).
    bool code = false;
    // The caller can store the section as it is, for the loader to copy
    // (its address is word-aligned): where Decode could not expand the
    // stream within its budget of instructions per byte (a section of a few
    // hundred bytes or less, where Decode's fixed work weighs most), no
    // stream is written and the section is to be stored so.
    bool can_store_plain = false;
};

// What the compressor knows about a stream it wrote.
struct CompressStats {
    // Decode's work on the target by the compressor's cost model, in SPARC
    // instructions per output byte (the parse keeps it within the budget).
    double decode_per_byte = 0;
    // No stream: the section is to be stored as it is (see can_store_plain).
    bool store_plain = false;
};

// Compresses `size` bytes of a section that is loaded at `load_address` into a
// stream that Decode expands to exactly those bytes at that address. The
// stream is decoded again before it is returned; false with a message in
// `*error` (and `*stream` untouched) when the section is too large or that
// check fails. `stats`, when given, receives the stream's figures. With
// `options.can_store_plain`, `*stream` may come back empty: the section is
// then to be stored as it is.
bool compress_section(const unsigned char *data, std::size_t size, std::uint32_t load_address,
                      const CompressOptions &options, std::vector<unsigned char> *stream,
                      std::string *error, CompressStats *stats = nullptr);

// The output size a stream declares, read from its header; 0 when `size`
// bytes are too few for a header or the magic is wrong.
std::uint32_t stream_decoded_size(const unsigned char *stream, std::size_t size);

// How a stream is laid out, from its header: what a reader of an image
// needs to find the stream's end and to weigh Decode's work on it.
struct StreamLayout {
    std::uint32_t output_size = 0; // bytes Decode writes
    std::uint32_t length = 0;      // bytes of the whole stream, header included
    std::uint32_t byte_part = 0;   // bytes of literals and offset low bytes
    bool code = false;             // compressed as instructions (CALLs rewritten)
    // A range-coded stream (-maxcomp, lzdecode.h); byte_part is 0.
    bool range_coded = false;
};

// Reads the layout from a stream's header, of either kind; false when `size`
// bytes are too few for a header or the magic or version is not this codec's.
// The fields are not checked against each other: Decode does that.
bool read_stream_layout(const unsigned char *stream, std::size_t size, StreamLayout *layout);

} // namespace kiln

#endif
