/* SPDX-License-Identifier: Apache-2.0 WITH LLVM-exception */
/* A test application for one processor family: it prints one line on the
 * family's console UART, the way the family's own programs would, and
 * idles in a branch to itself.  Built once per family with CONSOLE set to
 * one of the CONSOLE_* below and FAMILY to its name. */

#define CONSOLE_ORVA3 1 /* status at +4 (bit 2: ready), data at +0 */
#define CONSOLE_ORVA2 2 /* the same registers at the fixed address */
#define CONSOLE_AGGA4 3 /* fetches each byte from memory */
#define CONSOLE_ERC32 4 /* the MEC's UART A */

#define READY 0x4u

#if CONSOLE == CONSOLE_ORVA3
#define UART ((volatile unsigned int *)0x80000100)
#elif CONSOLE == CONSOLE_ORVA2
#define UART ((volatile unsigned int *)0x80000070)
#elif CONSOLE == CONSOLE_AGGA4
#define UART ((volatile unsigned int *)0x80000100)
#elif CONSOLE == CONSOLE_ERC32
#define MEC_UART_A ((volatile unsigned int *)0x01f800e0)
#define MEC_UART_STATUS ((volatile unsigned int *)0x01f800e8)
#else
#error "CONSOLE names no console"
#endif

static void put_char(unsigned char c)
{
#if CONSOLE == CONSOLE_AGGA4
    /* Word 0 the first byte's address, word 1 the last's; word 2 passes
       the last once the UART has fetched it. */
    volatile unsigned int buffer = (unsigned int)c << 24;
    UART[0] = (unsigned int)&buffer;
    UART[1] = (unsigned int)&buffer;
    while (UART[2] <= (unsigned int)&buffer)
        ;
#elif CONSOLE == CONSOLE_ERC32
    while (!(*MEC_UART_STATUS & READY))
        ;
    *MEC_UART_A = c;
#else
    while (!(UART[1] & READY))
        ;
    UART[0] = c;
#endif
}

/* Where further processors of a multiprocessor image are sent: at the
   start of the .idle section, 0x800 bytes into the application. */
void __attribute__((section(".idle"), noreturn)) further_processor(void)
{
    for (;;)
        ;
}

void _start(void)
{
    static const char line[] = "Hello from the " FAMILY " test application\n\r";
    for (const char *s = line; *s; ++s)
        put_char((unsigned char)*s);
    for (;;)
        ;
}
