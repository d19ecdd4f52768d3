/* SPDX-License-Identifier: Apache-2.0 WITH LLVM-exception */
/* Runs the target build of Decode on SPARC (under qemu-sparc32plus):
 *   sparc_decode STREAM [EXPECTED]
 * Expands STREAM into a buffer with a canary after the declared output, and
 * compares with EXPECTED when given. Exit status 0 when Decode returned
 * success, the output matches and the canary is intact. Linked with either
 * level's Decode: both kinds of stream hold the output size at one offset. */
#include "lzdecode.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static unsigned char *read_file(const char *name, long *size)
{
    FILE *f = fopen(name, "rb");
    unsigned char *data;
    if (!f)
        return NULL;
    fseek(f, 0, SEEK_END);
    *size = ftell(f);
    fseek(f, 0, SEEK_SET);
    data = malloc(*size + 1);
    if (data && fread(data, 1, *size, f) != (size_t)*size) {
        free(data);
        data = NULL;
    }
    fclose(f);
    return data;
}

int main(int argc, char **argv)
{
    long stream_size, expected_size = -1;
    unsigned char *stream, *expected = NULL, *out;
    unsigned long size;
    int status;

    if (argc < 2 || argc > 3) {
        fprintf(stderr, "usage: sparc_decode STREAM [EXPECTED]\n");
        return 2;
    }
    stream = read_file(argv[1], &stream_size);
    if (!stream || stream_size < 20) {
        fprintf(stderr, "sparc_decode: error: %s: cannot read a stream\n", argv[1]);
        return 2;
    }
    if (argc == 3 && !(expected = read_file(argv[2], &expected_size))) {
        fprintf(stderr, "sparc_decode: error: %s: cannot read\n", argv[2]);
        return 2;
    }
#if KILN_STREAM_SIZE != KILN_LZ_SIZE
#error "the two kinds of stream hold the output size at different offsets"
#endif
    size = ((unsigned long)stream[KILN_STREAM_SIZE] << 24)
           | ((unsigned long)stream[KILN_STREAM_SIZE + 1] << 16)
           | ((unsigned long)stream[KILN_STREAM_SIZE + 2] << 8) | stream[KILN_STREAM_SIZE + 3];
    /* Word-aligned, as a section's RAM address is. */
    out = malloc(size + 8);
    if (!out)
        return 2;
    memset(out + size, 0xa5, 8);
    status = Decode(stream, out);
    printf("status %d\n", status);
    for (int i = 0; i < 8; i++) {
        if (out[size + i] != 0xa5) {
            printf("canary overwritten\n");
            return 1;
        }
    }
    if (expected && ((unsigned long)expected_size != size || memcmp(out, expected, size) != 0)) {
        printf("output differs\n");
        return 1;
    }
    return status != 0;
}
