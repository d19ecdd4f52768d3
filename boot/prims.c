/* SPDX-License-Identifier: Apache-2.0 WITH LLVM-exception */
/*
 * Console output and memory primitives shared by both loaders.  They run
 * before any trap handling exists: no library, no heap, no window save.
 */
#include "bootimage.h"
#include "kilnhw.h"

/* Status bit of every console UART here: transmitter holding register empty. */
#define UART_TX_READY 0x4u

/* Word indexes of the ORVA UART block. */
#define UART_DATA 0
#define UART_STATUS 1

/* Word indexes of the AGGA4 UART block: the UART fetches one byte from the
 * address written to words 0 and 1, and word 2 passes that address once the
 * byte is taken. */
#define AGGA4_START 0
#define AGGA4_END 1
#define AGGA4_FETCHED 2

#define PSR_VERSION(psr) (((psr) >> 24) & 0xFu)
#define PSR_VERSION_ORVA3 3u

static void put_mec(const volatile unsigned char *s)
{
    volatile uint32_t *data = &ERC32_MEC[KILN_MEC_UARTA_DATA / 4];
    volatile uint32_t *status = &ERC32_MEC[KILN_MEC_UART_STATUS / 4];

    for (; *s; s++) {
        while (!(kiln_ld(status) & UART_TX_READY))
            ;
        kiln_st(data, *s);
    }
}

static void put_agga4(const volatile unsigned char *s)
{
    volatile uint32_t *uart = kiln_mem(_uaddr);
    volatile unsigned char buf[4] __attribute__((aligned(4)));

    for (; *s; s++) {
        buf[0] = *s;
        kiln_st_addr(&uart[AGGA4_START], buf);
        kiln_st_addr(&uart[AGGA4_END], buf);
        while (kiln_ld(&uart[AGGA4_FETCHED]) <= kiln_addr32(buf))
            kiln_pause();
    }
}

static void put_orva(const volatile unsigned char *s)
{
    uint32_t base =
        PSR_VERSION(_prom_getpsr()) == PSR_VERSION_ORVA3 ? _uaddr : KILN_ORVA2_UART_BASE;
    volatile uint32_t *uart = kiln_mem(base);

    for (; *s; s++) {
        while (!(kiln_ld(&uart[UART_STATUS]) & UART_TX_READY))
            ;
        kiln_st(&uart[UART_DATA], *s);
    }
}

/* The string is read through a volatile pointer so that each byte is handed
 * to the UART before the next one is fetched. */
void putsx(const unsigned char *s)
{
    if (_iserc32)
        put_mec(s);
    else if (_agga4)
        put_agga4(s);
    else
        put_orva(s);
}

void puthex(uint32_t h)
{
    unsigned char buf[9];
    int i;

    for (i = 0; i < 8; i++) {
        uint32_t d = h >> 28;
        h <<= 4;
        buf[i] = (unsigned char)(d <= 9 ? '0' + d : 'a' + (d - 10));
    }
    buf[8] = 0;
    putsx(buf);
}

/* Highest word first: callers rely on the count (len >> 2) + 1, and on
 * nothing being copied for a negative len.  Word by word down to the next
 * index of the form 8k + 7, then eight words a round, each still loaded
 * and stored before the one below it: the loop's own instructions, which
 * would cost three per word, are shared by eight. */
void mmov(uint32_t *raddr, uint32_t *paddr, int32_t len)
{
    int32_t n = len >> 2;

    for (; n >= 0 && (n & 7) != 7; n--)
        paddr[n] = raddr[n];
    for (; n >= 7; n -= 8) {
        const uint32_t *s = raddr + (n - 7);
        uint32_t *d = paddr + (n - 7);

        d[7] = s[7];
        d[6] = s[6];
        d[5] = s[5];
        d[4] = s[4];
        d[3] = s[3];
        d[2] = s[2];
        d[1] = s[1];
        d[0] = s[0];
    }
}

void clean(double *paddr, int32_t len)
{
    int32_t n;

    for (n = len >> 3; n >= 0; n--) {
        uint32_t *unit = (uint32_t *)(paddr + n);
        unit[0] = 0;
        unit[1] = 0;
    }
}

void __main(void) {}
