// SPDX-License-Identifier: Apache-2.0 WITH LLVM-exception
// The PROM-size level: sections coded with liblzma's range coder (raw, no
// container) in the stream that lzdecode.c expands on the target.
#ifndef KILN_CODEC_LZCOMPRESS_H
#define KILN_CODEC_LZCOMPRESS_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace kiln
{

// The coder's settings for one stream: literal context bits (lc), literal
// position bits (lp), position bits (pb), the preset's extreme mode, and
// whether CALL displacements were made absolute first.
struct LzSettings {
    unsigned lc = 3;
    unsigned lp = 0;
    unsigned pb = 2;
    bool extreme = true;
    bool calls = false;
};

// Codes `size` bytes with each of the settings the level tries (for code
// with a word-aligned load address, with and without the CALL filter) and
// keeps the smallest stream; a section of more than 2 MB chooses them on a
// 1 MB sample of slices from across it and is then coded once. The stream is decoded again with the target's
// decoder before it is returned; false with a message in `*error` when the
// section is too large or the coder or that check fails. `chosen`, when
// given, receives the winning settings.
bool lz_compress_section(const unsigned char *data, std::size_t size, bool code,
                         std::uint32_t load_address, std::vector<unsigned char> *stream,
                         std::string *error, LzSettings *chosen = nullptr);

// Codes the section with the given settings alone (no search), decoded
// again as above.
bool lz_compress_with(const unsigned char *data, std::size_t size, const LzSettings &settings,
                      std::vector<unsigned char> *stream, std::string *error);

// Expands a range-coded stream with liblzma's decoder rather than ours (the
// host's second opinion: --info, the differential tests), checking both
// CRCs and undoing the CALL filter. False with the reason when it cannot.
bool lz_expand_reference(const unsigned char *stream, std::size_t size,
                         std::vector<unsigned char> *out, std::string *error);

} // namespace kiln

#endif
