/* SPDX-License-Identifier: Apache-2.0 WITH LLVM-exception */
/* libFuzzer target for both of Decode's paths, the host's fast one and the
 * target's plain one (decode_plain.c): any input, as a stream in memory of
 * exactly its size, decoded into a region of exactly the size it declares
 * (both word-aligned, AddressSanitizer catching any byte outside). When the
 * first byte is odd the checksum is set right first, so that the token
 * decoder behind it is explored too. */
#include "byteorder.h"
#include "decode.h"

#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#define ROOM_LIMIT (1u << 22)

int kiln_plain_decode_bounded(const unsigned char *source, unsigned long source_size,
                              unsigned char *destination, unsigned long destination_size);

static void fix_checksum(unsigned char *s, size_t size)
{
    uint32_t a = get_be32(s + KILN_STREAM_HEAD), b = a, length = get_be32(s + KILN_STREAM_LENGTH);
    size_t i;
    if (length > size || length < KILN_STREAM_HEADER_SIZE || (length & 3) != 0)
        return;
    for (i = KILN_STREAM_SUMMED_FROM; i < length; i += 4) {
        a += get_be32(s + i);
        b += a;
    }
    put_be32(s + KILN_STREAM_SUM_A, a);
    put_be32(s + KILN_STREAM_SUM_B, b);
}

int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    unsigned char *stream, *out;
    uint32_t room;
    if (size < 1)
        return 0;
    /* malloc gives word-aligned memory of exactly the size asked for. */
    stream = malloc(size - 1 ? size - 1 : 1);
    memcpy(stream, data + 1, size - 1);
    if (size - 1 >= KILN_STREAM_HEADER_SIZE && (data[0] & 1))
        fix_checksum(stream, size - 1);
    room = size - 1 >= KILN_STREAM_SIZE + 4 ? get_be32(stream + KILN_STREAM_SIZE) : 0;
    if (room > ROOM_LIMIT)
        room = ROOM_LIMIT;
    out = malloc(room ? room : 1);
    kiln_decode_bounded(stream, size - 1, out, room);
    kiln_plain_decode_bounded(stream, size - 1, out, room);
    free(out);
    free(stream);
    return 0;
}
