/* SPDX-License-Identifier: Apache-2.0 WITH LLVM-exception */
/*
 * Runs busprobe.o exactly as built for boot images inside a 32-bit SPARC
 * Linux process, over a small plug-and-play area mapped into it, with the
 * C library's sprintf, strcpy and memset.
 */
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <sys/mman.h>

#include "busprobe.h"

#define IOAREA 0x90000000u /* the emulator cannot map the usual 0xFFF00000 */
#define AREA_SIZE 0x01100000u

static int failures;

static void check(int ok, const char *what)
{
    if (!ok) {
        printf("FAILED: %s\n", what);
        failures++;
    }
}

static void put(uint32_t addr, uint32_t value)
{
    *(volatile uint32_t *)addr = value;
}

static uint32_t id(uint32_t vendor, uint32_t device, uint32_t irq)
{
    return vendor << 24 | device << 12 | irq;
}

int main(void)
{
    char vendor[128], device[128];
    uint32_t irq = 0;

    if (mmap((void *)IOAREA, AREA_SIZE, PROT_READ | PROT_WRITE,
             MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0) != (void *)IOAREA) {
        printf("cannot map the plug-and-play area\n");
        return 1;
    }
    check(sizeof(amba_confarea_type) == 940, "a configuration record is 940 bytes");

    put(IOAREA | 0xFF000, id(1, 0x003, 0));             /* AHB master */
    put(IOAREA | 0xFF800, id(1, 0x006, 0));             /* AHB/APB bridge */
    put((IOAREA | 0xFF800) + 16, 0x91000000u | 0xFFF0); /* base 0x91000000 */
    put(0x910FF008, id(1, 0x00C, 2));                   /* APB position 1 */
    put(0x910FF00C, 0x00100000u | 0xFFF0);              /* address field 0x001 */

    memset(&amba_conf, 0x5A, sizeof amba_conf);
    amba_scan(&amba_conf, IOAREA);
    check(amba_conf.ahbmst.devnr == 1 && amba_conf.ahbslv.devnr == 1, "AHB records found");
    check(amba_conf.apbslv.devnr == 1 && amba_conf.apbslv.apbmst[0] == 0x91000000u,
          "APB record found behind the bridge");
    check(amba_conf.next == 0 && amba_conf.apbmst == 0 && amba_conf.apbslv.allocbits[3] == 0,
          "the whole record cleared first");

    check(amba_find_apbslv_addr(1, 0x00C, &irq) == 0, "no answer before amba_init");
    amba_is_init = 1;
    check(amba_find_apbslv_addr(1, 0x00C, &irq) == 0x91000100u && irq == 2,
          "address and interrupt of the APB device");

    vendor_dev_string(0x0100C000, vendor, device);
    check(strcmp(vendor, "KILNWORKS") == 0 && strcmp(device, "APBUART") == 0, "table names");
    vendor_dev_string(0x7F005000, vendor, device);
    check(strcmp(vendor, "Unknown vendor 7f") == 0 && strcmp(device, "Unknown device  5") == 0,
          "fallback texts");
    amba_prinf_config();

    printf(failures ? "%d failed\n" : "ok\n", failures);
    return failures != 0;
}
