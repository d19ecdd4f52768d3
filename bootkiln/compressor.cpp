// SPDX-License-Identifier: Apache-2.0 WITH LLVM-exception
#include "compressor.h"

#include "compress.h"
#include "elffile.h"
#include "lzcompress.h"

bool compress_segment(const ElfSegment &segment, std::vector<uint8_t> *stream, std::string *error)
{
    kiln::CompressOptions options;
    options.code = segment.executable;
    // The loader copies a plain section in whole words.
    options.can_store_plain = (segment.paddr & 3) == 0;
    return kiln::compress_section(segment.bytes.data(), segment.bytes.size(), segment.paddr,
                                  options, stream, error);
}

bool compress_segment_max(const ElfSegment &segment, std::vector<uint8_t> *stream,
                          std::string *error)
{
    std::vector<uint8_t> coded;
    if (!kiln::lz_compress_section(segment.bytes.data(), segment.bytes.size(),
                                   segment.executable, segment.paddr, &coded, error))
        return false;
    // Stored as it is, the section takes its bytes rounded up to a word.
    const bool copy_is_smaller = ((segment.bytes.size() + 3) & ~size_t(3)) <= coded.size();
    if ((segment.paddr & 3) == 0 && copy_is_smaller)
        stream->clear();
    else
        stream->swap(coded);
    return true;
}
