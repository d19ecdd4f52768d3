/* SPDX-License-Identifier: Apache-2.0 WITH LLVM-exception */
/*
 * Runs a loader object exactly as built for boot images (its main renamed)
 * inside a 32-bit SPARC Linux process: the real code places the sections,
 * and its hand-over stops at the first privileged instruction, where the
 * start address and the stack pointer it carries are still in globals.
 * Built once per loader; SECTUNPACK selects the decompressing one.
 */
#include <signal.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include "bootimage.h"

int kiln_loader_main(void);

#define RAM 0x40000000u
#define PROG 0x40000100u

sectype sections[5];
int32_t bmsg;
unsigned char configmsg[] = "configuration";
unsigned char filename[] = "app.elf";
int32_t _entry = (int32_t)PROG;
int32_t freq = 0x01312D00;
int32_t _mp = 1;
int32_t _iserc32 = 1;
volatile uint32_t ERC32_MEC[64];
int32_t _agga4;
uint32_t _uaddr;

static int failures;
static int decode_calls;
static int prom_mp_calls;
static uintptr_t stack_mark;

static const uint32_t prom_text[4] = {0x11111111, 0x22222222, 0x33333333, 0x44444444};
static const uint32_t prom_data[2] = {0xDADADADA, 0xD0D0D0D0};

uint32_t _prom_getpsr(void)
{
    return 0;
}

/* The hand-over keeps the start address and stack in %g2 to %g4 across
 * this call, which this program's code leaves alone. */
static int handover_calls;
void _prom_handover(void)
{
    handover_calls++;
}

int _prom_mp(void)
{
    prom_mp_calls++;
    return 0;
}

/* Stand-in stream: two words stored as they are. */
int Decode(const unsigned char *source, unsigned char *destination)
{
    decode_calls++;
    memcpy(destination, source, 8);
    return 0;
}

static void check(int ok, const char *what)
{
    if (!ok) {
        printf("FAILED: %s\n", what);
        failures++;
    }
}

static uint32_t ram(uint32_t addr)
{
    return *(volatile uint32_t *)addr;
}

static volatile uint32_t *straddling;

/* Runs in the child below: the fault ended clean, report what it cleared. */
static void clean_faulted(int sig)
{
    volatile uint32_t *w = straddling;
    (void)sig;
    _exit(w[4] != 0 ? 2 : w[0] != 0xFFFFFFFF || w[3] != 0xFFFFFFFF ? 3 : 0);
}

/*
 * The order of clean's stores, seen through a read-only page: the highest
 * unit straddles the page end, so only its first word can be cleared, and
 * the fault stops the routine before it reaches the lower units.  Run in a
 * child process, which the fault ends.
 */
static void clean_order(void)
{
    long page = sysconf(_SC_PAGESIZE);
    char *pages = mmap(0, 2 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    int status = -1;
    pid_t child;
    int i;

    if (pages == MAP_FAILED || mprotect(pages + page, page, PROT_READ) != 0) {
        check(0, "pages for the clean order");
        return;
    }
    straddling = (volatile uint32_t *)(void *)(pages + page - 20);
    for (i = 0; i < 5; i++)
        straddling[i] = 0xFFFFFFFF;
    fflush(stdout);
    child = fork();
    if (child == 0) {
        signal(SIGSEGV, clean_faulted);
        clean((double *)(void *)straddling, 16);
        _exit(1);
    }
    waitpid(child, &status, 0);
    check(WIFEXITED(status) && WEXITSTATUS(status) != 1, "clean stopped at the read-only page");
    check(WIFEXITED(status) && WEXITSTATUS(status) != 2, "clean stores a unit's first word first");
    check(WIFEXITED(status) && WEXITSTATUS(status) != 3, "clean starts with the highest unit");
    munmap(pages, 2 * page);
}

static void primitives(void)
{
    uint32_t src[3] = {1, 2, 3}, dst[3] = {9, 9, 9};
    union {
        double d[3];
        uint32_t w[6];
    } units;

    mmov(src, dst, -1);
    check(dst[0] == 9, "mmov with len -1 copies nothing");
    mmov(src, dst, 4);
    check(dst[0] == 1 && dst[1] == 2 && dst[2] == 9, "mmov with len 4 copies two words");

    memset(&units, 0xFF, sizeof units);
    clean(units.d, -8);
    check(units.w[0] == 0xFFFFFFFF, "clean with len -8 clears nothing");
    clean(units.d, 8);
    check(units.w[3] == 0 && units.w[4] == 0xFFFFFFFF, "clean with len 8 clears 16 bytes");

    ERC32_MEC[0xE8 / 4] = 0x4;
    puthex(0x1234ABCD);
    check(ERC32_MEC[0xE0 / 4] == 'd', "puthex ends with its lowest digit on the MEC UART");
    ERC32_MEC[0xE0 / 4] = 0;

    clean_order();
}

static void after_handover(int sig)
{
    uint32_t prog, sp, fp;
    __asm__ volatile("mov %%g2, %0\n\tmov %%g3, %1\n\tmov %%g4, %2"
                     : "=r"(prog), "=r"(sp), "=r"(fp));
    (void)sig;

#ifdef SECTUNPACK
    check(prog == PROG, "starts at _entry");
    check(ram(RAM) == 0x11111111 && ram(RAM + 4) == 0x22222222 && ram(RAM + 8) == 0,
          "compressed section decoded");
    check(ram(RAM + 0x1000) == 0xDADADADA && ram(RAM + 0x1004) == 0xD0D0D0D0,
          "plain section copied");
    check(ram(RAM + 0x7E0) == (uint32_t)freq, "ERC32 clock word stored");
    check(decode_calls == 1 && prom_mp_calls == 1, "Decode and _prom_mp called once each");
#else
    check(prog == RAM, "starts at the first section");
    check(ram(RAM) == 0x11111111 && ram(RAM + 8) == 0x33333333 && ram(RAM + 12) == 0,
          "section marked compressed copied as stored");
    check(ram(RAM + 0x1000) == 0xDADADADA && ram(RAM + 0x1004) == 0xD0D0D0D0,
          "plain section copied");
    check(ram(RAM + 0x2000) == 0x11111111, "walk goes on after an entry at 0x800");
    check(ram(RAM + 0x7E0) == 0, "no clock word");
    check(decode_calls == 0 && prom_mp_calls == 0, "neither Decode nor _prom_mp called");
#endif
    /* The loader's main was called from this program's main, whose stack
     * pointer is its frame pointer. */
    check(sp > stack_mark - 0x10000 && sp < stack_mark && (sp & 7) == 0,
          "hand-over carries the loader's stack pointer");
    check(fp > sp && fp - sp <= 0x200 && fp < stack_mark,
          "hand-over carries the loader's frame pointer");
    check(ERC32_MEC[0xE0 / 4] == 0, "silent boot writes no byte");
    check(handover_calls == 1, "the image's hand-over hook called once");
    printf(failures ? "%d failed\n" : "ok\n", failures);
    fflush(stdout);
    _exit(failures != 0);
}

int main(void)
{
    volatile int mark = 0;
    void *m = mmap((void *)RAM, 0x10000, PROT_READ | PROT_WRITE,
                   MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0);
    if (m != (void *)RAM) {
        printf("cannot map RAM\n");
        return 1;
    }
    stack_mark = (uintptr_t)&mark;
    signal(SIGILL, after_handover);

    primitives();

    sections[0] = (sectype){RAM, (uint32_t)prom_text, 8, 1, ".text"};
    sections[1] = (sectype){RAM + 0x1000, (uint32_t)prom_data, 4, 0, ".data"};
#ifndef SECTUNPACK
    /* Unmapped here: copying it would fault. */
    sections[2] = (sectype){0x800, (uint32_t)prom_text, 0, 0, "passed over"};
    sections[3] = (sectype){RAM + 0x2000, (uint32_t)prom_text, 0, 0, "late"};
#endif
    ERC32_MEC[0xE8 / 4] = 0x4;

    kiln_loader_main();
    printf("FAILED: the loader returned\n");
    return 1;
}
