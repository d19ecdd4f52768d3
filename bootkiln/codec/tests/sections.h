// SPDX-License-Identifier: Apache-2.0 WITH LLVM-exception
// Sections for the codec's tests, made from a seed so that a failure comes
// back the same, and decoding into a region guarded by canary bytes: shared
// by the tests of both stream formats.
#ifndef KILN_CODEC_TESTS_SECTIONS_H
#define KILN_CODEC_TESTS_SECTIONS_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace codectest
{

using Bytes = std::vector<unsigned char>;

// Appends a word in the streams' (and SPARC's) byte order.
void append_word(Bytes *out, std::uint32_t word);

// A SPARC-like code section: instruction words with CALLs to a few
// routines from many places, some branches and constants.
Bytes code_section(std::size_t words, std::uint32_t seed);

Bytes random_bytes(std::size_t n, std::uint32_t seed);

// Words of a small vocabulary in random order: repeats at any byte offset.
Bytes prose(std::size_t n, std::uint32_t seed);

// The file's bytes; none when it cannot be read.
Bytes read_file(const std::string &name);

// What fills a guarded region before decoding, and how far it goes past it.
constexpr std::size_t kCanary = 16;
constexpr unsigned char kCanaryByte = 0xa5;

struct Decoded {
    int status;
    Bytes output;
};

using BoundedDecode = int (*)(const unsigned char *source, unsigned long source_size,
                              unsigned char *destination, unsigned long destination_size);

// Output of decoding `stream` (bounded by its own length) into a
// word-aligned region of `room` bytes that starts filled with canary bytes
// and is followed by more of them; those past the region must survive
// whatever the stream holds.
Decoded decode_guarded(const Bytes &stream, std::size_t room, BoundedDecode decode);

} // namespace codectest

#endif
