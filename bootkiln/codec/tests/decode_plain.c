/* SPDX-License-Identifier: Apache-2.0 WITH LLVM-exception */
/* Decode's plain path, the one the target runs, built for the host under
 * names of its own, so that the tests can run every stream through both
 * paths. */
#define KILN_DECODE_PLAIN 1
#define Decode kiln_plain_decode
#define kiln_decode_bounded kiln_plain_decode_bounded
#include "../decode.c"
