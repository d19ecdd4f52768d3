/* SPDX-License-Identifier: Apache-2.0 WITH LLVM-exception */
/* Demo application for an ORVA3 board: greets on the console UART, shows
 * where it was started, recurses deeper than the register windows reach
 * (so the boot image's window overflow and underflow handlers do their
 * work), then idles. Compiled as ordinary C: register windows in use. */

#include <stdint.h>

/* The console UART of a standard ORVA3 system. */
#ifndef DEMO_UART
#define DEMO_UART 0x80000100u
#endif

#define UART_DATA 0
#define UART_STATUS 1 /* word index */
#define UART_STATUS_TX_READY 0x4u

#define RECURSION_DEPTH 64u

extern void _start(void);

static void put_char(char c)
{
    volatile uint32_t *uart = (volatile uint32_t *)DEMO_UART;

    while (!(uart[UART_STATUS] & UART_STATUS_TX_READY))
        ;
    uart[UART_DATA] = (uint8_t)c;
}

static void put_string(const char *s)
{
    while (*s)
        put_char(*s++);
}

static void put_hex(uint32_t v)
{
    put_string("0x");
    for (int shift = 28; shift >= 0; shift -= 4)
        put_char("0123456789abcdef"[(v >> shift) & 0xf]);
}

/* Each level keeps a value in its own frame and hands its address down, so
 * no level can be folded into a loop: every call takes a register window. */
static uint32_t __attribute__((noinline)) descend(uint32_t depth, const volatile uint32_t *above)
{
    volatile uint32_t here = depth;

    if (depth == 0)
        return *above;
    return descend(depth - 1, &here) + here;
}

int main(void)
{
    static const volatile uint32_t top = 0;
    /* 1 + 2 + ... + depth, plus the 1 that depth 0 reads from above it. */
    const uint32_t expected = RECURSION_DEPTH * (RECURSION_DEPTH + 1) / 2 + 1;
    const uint32_t sum = descend(RECURSION_DEPTH, &top);

    put_string("\n\rHello from the Boot Kiln demo, started at ");
    put_hex((uint32_t)(uintptr_t)&_start);
    put_string("\n\r");
    put_string("Recursion through 64 frames: ");
    put_hex(sum);
    put_string(sum == expected ? " (right)\n\r" : " (WRONG)\n\r");
    put_string("Idling.\n\r");
    for (;;)
        ;
}
