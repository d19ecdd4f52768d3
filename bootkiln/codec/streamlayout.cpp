// SPDX-License-Identifier: Apache-2.0 WITH LLVM-exception
// Reading a stream's header, of either level, for readers of images.
#include "compress.h"

#include "byteorder.h"
#include "decode.h"
#include "lzdecode.h"

namespace kiln
{

using codec::get_be32;

// Recognises which of the two levels a stream has from its header, and copies the header's fields
// into one layout. The size query goes through the layout reader and gives 0 when neither level
// matches, just as for a header that states 0.
std::uint32_t stream_decoded_size(const unsigned char *stream, std::size_t size)
{
    StreamLayout layout;
    return read_stream_layout(stream, size, &layout) ? layout.output_size : 0;
}

bool read_stream_layout(const unsigned char *stream, std::size_t size, StreamLayout *layout)
{
    // The size test comes first, so a short buffer fails before its head is read. The shift leaves
    // the head's low byte out of the match.
    if (size >= KILN_LZ_HEADER_SIZE &&
        get_be32(stream + KILN_LZ_HEAD) >> 8 == (KILN_LZ_MAGIC << 8 | KILN_LZ_VERSION)) {
        *layout = StreamLayout();
        layout->output_size = get_be32(stream + KILN_LZ_SIZE);
        layout->length = get_be32(stream + KILN_LZ_LENGTH);
        layout->code = (get_be32(stream + KILN_LZ_HEAD) & KILN_LZ_FLAG_CALLS) != 0;
        layout->range_coded = true;
        return true;
    }
    // A stream that fails here too leaves the caller's layout as it was.
    if (size < kStreamHeaderSize ||
        get_be32(stream + KILN_STREAM_HEAD) >> 8 != (KILN_STREAM_MAGIC << 8 | KILN_STREAM_VERSION))
        return false;
    *layout = StreamLayout();
    layout->output_size = get_be32(stream + KILN_STREAM_SIZE);
    layout->length = get_be32(stream + KILN_STREAM_LENGTH);
    // Set at this level only; a range-coded stream keeps the default.
    layout->byte_part = get_be32(stream + KILN_STREAM_BYTE_PART);
    layout->code = (get_be32(stream + KILN_STREAM_HEAD) & KILN_STREAM_FLAG_CALLS) != 0;
    return true;
}

} // namespace kiln
