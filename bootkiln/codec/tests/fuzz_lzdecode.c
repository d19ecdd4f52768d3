/* SPDX-License-Identifier: Apache-2.0 WITH LLVM-exception */
/* libFuzzer target for the range decoder: any input, as a stream in memory
 * of exactly its size, decoded into a region of exactly the size it
 * declares (AddressSanitizer catching any byte outside). When the first
 * byte is odd the stream's CRC is set right first, so that the coder behind
 * the check is explored too. */
#include "byteorder.h"
#include "lzdecode.h"

#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#define ROOM_LIMIT (1u << 22)

static uint32_t crc_bytes(uint32_t crc, const unsigned char *p, size_t n)
{
    while (n--) {
        crc ^= *p++;
        for (int k = 0; k < 8; k++)
            crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1)));
    }
    return crc;
}

static void fix_crc(unsigned char *s, size_t size)
{
    uint32_t crc;
    if (size < KILN_LZ_HEADER_SIZE)
        return;
    crc = crc_bytes(~0u, s, KILN_LZ_STREAM_CRC);
    crc = ~crc_bytes(crc, s + KILN_LZ_STREAM_CRC + 4, size - KILN_LZ_STREAM_CRC - 4);
    put_be32(s + KILN_LZ_STREAM_CRC, crc);
}

int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    unsigned char *stream, *out;
    uint32_t room;
    if (size < 1)
        return 0;
    stream = malloc(size - 1 ? size - 1 : 1);
    memcpy(stream, data + 1, size - 1);
    /* The CRC over the length the header declares, where that fits. */
    if ((data[0] & 1) && size - 1 >= KILN_LZ_HEADER_SIZE
        && get_be32(stream + KILN_LZ_LENGTH) <= size - 1)
        fix_crc(stream, get_be32(stream + KILN_LZ_LENGTH));
    room = size - 1 >= KILN_LZ_HEADER_SIZE ? get_be32(stream + KILN_LZ_SIZE) : 0;
    if (room > ROOM_LIMIT)
        room = ROOM_LIMIT;
    out = malloc(room ? room : 1);
    kiln_lz_decode_bounded(stream, size - 1, out, room);
    free(out);
    free(stream);
    return 0;
}
