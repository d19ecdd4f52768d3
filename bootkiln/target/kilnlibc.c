/* SPDX-License-Identifier: Apache-2.0 WITH LLVM-exception */
/* The few C library routines the boot modules call (memset, strcpy, sprintf),
 * written for the image: no multiply or divide instructions, no library of
 * their own. sprintf knows %s, %c, %d, %u, %x, %X and %%, with an optional
 * '0' flag and field width; that covers the plug-and-play name fallbacks. */

#include <stdarg.h>
#include <stddef.h>

#include "kilnlibc.h"

void *KILN_LIBC(memset)(void *dest, int value, size_t count)
{
    unsigned char *p = dest;
    const unsigned char byte = (unsigned char)value;

    while (count && ((unsigned long)p & 3)) {
        *p++ = byte;
        count--;
    }
    if (count >= 4) {
        unsigned int word = byte;
        word |= word << 8;
        word |= word << 16;
        unsigned int *w = (unsigned int *)(void *)p; /* word-aligned by the loop above */
        /* Eight words a round: the start-up code clears the application's
           .bss with this, and the loop's own instructions would otherwise
           cost more than the stores. */
        while (count >= 32) {
            w[0] = word;
            w[1] = word;
            w[2] = word;
            w[3] = word;
            w[4] = word;
            w[5] = word;
            w[6] = word;
            w[7] = word;
            w += 8;
            count -= 32;
        }
        while (count >= 4) {
            *w++ = word;
            count -= 4;
        }
        p = (unsigned char *)w;
    }
    while (count) {
        *p++ = byte;
        count--;
    }
    return dest;
}

char *KILN_LIBC(strcpy)(char *dest, const char *src)
{
    char *d = dest;

    while ((*d++ = *src++) != '\0')
        ;
    return dest;
}

/* Decimal digits of v by subtracting powers of ten (no divide). */
static int decimal_digits(unsigned int v, char *out)
{
    static const unsigned int powers[] = {1000000000u, 100000000u, 10000000u, 1000000u, 100000u,
                                          10000u,      1000u,      100u,      10u,      1u};
    int n = 0;
    unsigned int i;

    for (i = 0; i < sizeof powers / sizeof powers[0]; i++) {
        char digit = '0';
        while (v >= powers[i]) {
            v -= powers[i];
            digit++;
        }
        if (digit != '0' || n || powers[i] == 1)
            out[n++] = digit;
    }
    return n;
}

static int hex_digits(unsigned int v, char *out, int upper)
{
    const char *set = upper ? "0123456789ABCDEF" : "0123456789abcdef";
    int n = 0;
    int shift;

    for (shift = 28; shift >= 0; shift -= 4) {
        const unsigned int d = (v >> shift) & 0xf;
        if (d || n || shift == 0)
            out[n++] = set[d];
    }
    return n;
}

int KILN_LIBC(vsprintf)(char *buf, const char *format, va_list args)
{
    char *out = buf;
    const char *f = format;

    while (*f) {
        char digits[12];
        int n = 0;
        int width = 0;
        char pad = ' ';
        int negative = 0;

        if (*f != '%') {
            *out++ = *f++;
            continue;
        }
        f++;
        if (*f == '0') {
            pad = '0';
            f++;
        }
        while (*f >= '0' && *f <= '9') {
            width = (width << 3) + (width << 1) + (*f - '0');
            f++;
        }
        switch (*f) {
        case 's': {
            const char *s = va_arg(args, const char *);
            int len = 0;
            while (s[len])
                len++;
            while (width-- > len)
                *out++ = ' ';
            while (*s)
                *out++ = *s++;
            f++;
            continue;
        }
        case 'c':
            digits[n++] = (char)va_arg(args, int);
            break;
        case 'd': {
            int v = va_arg(args, int);
            unsigned int u = (unsigned int)v;
            if (v < 0) {
                negative = 1;
                u = 0u - u;
            }
            n = decimal_digits(u, digits);
            break;
        }
        case 'u':
            n = decimal_digits(va_arg(args, unsigned int), digits);
            break;
        case 'x':
        case 'X':
            n = hex_digits(va_arg(args, unsigned int), digits, *f == 'X');
            break;
        case '%':
            digits[n++] = '%';
            break;
        default:
            /* Unknown conversion: copy it as written. */
            *out++ = '%';
            continue;
        }
        f++;
        if (negative && pad == '0')
            *out++ = '-';
        width -= n + negative;
        while (width-- > 0)
            *out++ = pad;
        if (negative && pad == ' ')
            *out++ = '-';
        for (int i = 0; i < n; i++)
            *out++ = digits[i];
    }
    *out = '\0';
    return (int)(out - buf);
}

int KILN_LIBC(sprintf)(char *buf, const char *format, ...)
{
    va_list args;
    int n;

    va_start(args, format);
    n = KILN_LIBC(vsprintf)(buf, format, args);
    va_end(args);
    return n;
}
