// SPDX-License-Identifier: Apache-2.0 WITH LLVM-exception
#include "compressor.h"

#include "compress.h"
#include "elffile.h"

bool compress_segment(const ElfSegment &segment, std::vector<uint8_t> *stream, std::string *error)
{
    kiln::CompressOptions options;
    options.code = segment.executable;
    // The loader copies a plain section in whole words.
    options.can_store_plain = (segment.paddr & 3) == 0;
    return kiln::compress_section(segment.bytes.data(), segment.bytes.size(), segment.paddr,
                                  options, stream, error);
}
