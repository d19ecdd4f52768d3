// SPDX-License-Identifier: Apache-2.0 WITH LLVM-exception
#ifndef BOOTKILN_TARGET_KILNLIBC_H
#define BOOTKILN_TARGET_KILNLIBC_H

/* The C library routines an image provides. The host build for the tests
 * (KILN_LIBC_HOST) names them kiln_memset and so on, beside the host's own. */

#include <stdarg.h>
#include <stddef.h>

#ifdef KILN_LIBC_HOST
#define KILN_LIBC(name) kiln_##name
#else
#define KILN_LIBC(name) name
#endif

#ifdef __cplusplus
extern "C" {
#endif

void *KILN_LIBC(memset)(void *dest, int value, size_t count);
char *KILN_LIBC(strcpy)(char *dest, const char *src);
int KILN_LIBC(vsprintf)(char *buf, const char *format, va_list args);
int KILN_LIBC(sprintf)(char *buf, const char *format, ...);

#ifdef __cplusplus
}
#endif

#endif
