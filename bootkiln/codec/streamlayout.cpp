// SPDX-License-Identifier: Apache-2.0 WITH LLVM-exception
// Reading a stream's header, of either level, for readers of images.
#include "compress.h"

#include "byteorder.h"
#include "decode.h"
#include "lzdecode.h"

namespace kiln
{

using codec::get_be32;

std::uint32_t stream_decoded_size(const unsigned char *stream, std::size_t size)
{
    StreamLayout layout;
    return read_stream_layout(stream, size, &layout) ? layout.output_size : 0;
}

bool read_stream_layout(const unsigned char *stream, std::size_t size, StreamLayout *layout)
{
    if (size >= KILN_LZ_HEADER_SIZE &&
        get_be32(stream) >> 8 == (KILN_LZ_MAGIC << 8 | KILN_LZ_VERSION)) {
        *layout = StreamLayout();
        layout->output_size = get_be32(stream + KILN_LZ_SIZE);
        layout->length = get_be32(stream + KILN_LZ_LENGTH);
        layout->code = (stream[3] & KILN_LZ_FLAG_CALLS) != 0;
        layout->range_coded = true;
        return true;
    }
    if (size < kStreamHeaderSize || stream[0] != (KILN_STREAM_MAGIC >> 8) ||
        stream[1] != (KILN_STREAM_MAGIC & 0xff) || stream[2] != KILN_STREAM_VERSION)
        return false;
    *layout = StreamLayout();
    layout->output_size = get_be32(stream + 12);
    layout->length = get_be32(stream + 16);
    layout->byte_part = get_be32(stream + 20);
    layout->code = (stream[3] & KILN_STREAM_FLAG_CALLS) != 0;
    return true;
}

} // namespace kiln
