/* SPDX-License-Identifier: Apache-2.0 WITH LLVM-exception */
/*
 * The narrow seam between target C and the hardware.
 *
 * Every register or plug-and-play word the modules touch goes through
 * kiln_ld / kiln_st, and every address taken from an image word becomes a
 * pointer through kiln_mem.  On the target these are plain volatile
 * accesses and casts.  With KILN_HOST defined the same C compiles for the
 * host: the accesses call hooks that a test program provides (a fake UART,
 * a fake bus), and target addresses map into a 4 GiB host region whose
 * base the test program sets.
 */
#ifndef BOOTKILN_KILNHW_H
#define BOOTKILN_KILNHW_H

#include <stdint.h>

#ifdef KILN_HOST

#ifdef __cplusplus
extern "C" {
#endif
uint32_t kiln_host_ld(const volatile uint32_t *reg);
void kiln_host_st(volatile uint32_t *reg, uint32_t value);
/* A register write whose value is the address of host memory. */
void kiln_host_st_addr(volatile uint32_t *reg, const volatile void *p);
/* Host address of target address 0. */
extern unsigned char *kiln_host_memory;
#ifdef __cplusplus
}
#endif

static inline uint32_t kiln_ld(const volatile uint32_t *reg)
{
    return kiln_host_ld(reg);
}
static inline void kiln_st(volatile uint32_t *reg, uint32_t value)
{
    kiln_host_st(reg, value);
}
static inline void kiln_st_addr(volatile uint32_t *reg, const volatile void *p)
{
    kiln_host_st_addr(reg, p);
}
static inline void *kiln_mem(uint32_t addr)
{
    return kiln_host_memory + addr;
}
static inline void kiln_pause(void) {}

#else

static inline uint32_t kiln_ld(const volatile uint32_t *reg)
{
    return *reg;
}
static inline void kiln_st(volatile uint32_t *reg, uint32_t value)
{
    *reg = value;
}
static inline void kiln_st_addr(volatile uint32_t *reg, const volatile void *p)
{
    *reg = (uint32_t)p;
}
static inline void *kiln_mem(uint32_t addr)
{
    return (void *)addr;
}
/* Five cycles between two polls of a UART that fetches from memory. */
static inline void kiln_pause(void)
{
    __asm__ volatile("nop\n\tnop\n\tnop\n\tnop\n\tnop" ::: "memory");
}

#endif

/* The 32-bit bus address of a variable, as a register would hold it. */
static inline uint32_t kiln_addr32(const volatile void *p)
{
    return (uint32_t)(uintptr_t)p;
}

#endif /* BOOTKILN_KILNHW_H */
