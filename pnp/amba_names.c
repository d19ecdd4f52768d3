/* SPDX-License-Identifier: Apache-2.0 WITH LLVM-exception */
/*
 * Vendor and device names of identification words, and the walks that
 * resolve them for every entry found by the scan.  The walks print nothing:
 * the module has no console of its own.
 */
#include <stdio.h>
#include <string.h>

#include "busprobe.h"
#include "kilnhw.h"

/* Turns the identification word of a bus device into a vendor name and a device name by searching
   static tables, first by vendor and then in that vendor's own device list. The walks start from
   the configuration areas filled by the scan, read the word of each recorded device through
   kiln_ld and hand it to vendor_dev_string. They follow the chain of areas, so a bus behind a
   bridge is covered too. */
struct name_row {
    uint32_t id;
    const char *name;
};

struct vendor_row {
    uint32_t id;
    const char *name;
    const struct name_row *devices; /* null: no device table */
    /* Has to be 0 when devices is null, since the lookup loop is bounded by this count alone. */
    int ndevices;
};

/* Works on real arrays only; a pointer such as the devices member would give a wrong count. */
#define ROWS(table) ((int)(sizeof(table) / sizeof((table)[0])))

/* The maker of this system's own bus devices. */
static const struct name_row kilnworks_devices[] = {
    {0x001, "KILN_DEBUG_LINK"}, {0x002, "KILN_AHB_MONITOR"}, {0x003, "ORVA3"},
    {0x004, "KILN_FPU"},        {0x005, "KILN_DMA"},         {0x006, "AHBAPB_BRIDGE"},
    {0x007, "KILN_AHB_RAM"},    {0x008, "KILN_AHB_ROM"},     {0x009, "KILN_SCRUBBER"},
    {0x00A, "KILN_TRACE_BUF"},  {0x00B, "KILN_CACHE_CTRL"},  {0x00C, "APBUART"},
    {0x00D, "IRQMP"},           {0x00E, "KILN_WATCHDOG"},    {0x00F, "MCTRL"},
    {0x010, "KILN_SDRAM_CTRL"}, {0x011, "GPTIMER"},          {0x012, "KILN_RTC"},
    {0x013, "KILN_GPIO"},       {0x014, "KILN_SPI"},         {0x015, "KILN_I2C"},
    {0x016, "KILN_CAN"},        {0x017, "KILN_ETH_MAC"},     {0x018, "KILN_USB_DEV"},
    {0x019, "KILN_PCI_BRIDGE"}, {0x01A, "KILN_DDR_CTRL"},    {0x01B, "KILN_DDR2_CTRL"},
    {0x01C, "KILN_FLASH_CTRL"}, {0x01D, "KILN_EDAC"},        {0x01E, "KILN_SERIAL_LINK"},
    {0x01F, "KILN_PWM"},        {0x020, "AHBAHB_BRIDGE"},    {0x021, "KILN_ADC"},
    {0x022, "KILN_DAC"},        {0x023, "KILN_KEYBOARD"},    {0x024, "KILN_DISPLAY"},
    {0x025, "KILN_AUDIO"},      {0x026, "KILN_CRYPTO"},      {0x027, "KILN_RANDOM"},
    {0x028, "KILN_MAILBOX"},
};

static const struct name_row demo_silicon_devices[] = {
    {0x001, "DEMO_CORE"},
    {0x002, "DEMO_BUS_BRIDGE"},
    {0x010, "DEMO_UART"},
};

static const struct name_row sample_logic_devices[] = {
    {0x001, "SAMPLE_TIMER"},
    {0x002, "SAMPLE_MEMORY"},
};

static const struct vendor_row vendors[] = {
    {0x01, "KILNWORKS", kilnworks_devices, ROWS(kilnworks_devices)},
    {0x02, "DEMO_SILICON", demo_silicon_devices, ROWS(demo_silicon_devices)},
    {0x03, "SAMPLE_LOGIC", sample_logic_devices, ROWS(sample_logic_devices)},
    {0x7E, "TEST_VENDOR", 0, 0},
};

/* Room for the longest name or fallback, with its NUL. */
#define NAME_BUF_SIZE 128

/* The vendor is in bits 31-24 and the device in bits 23-12: 0x0100C000 gives vendor 0x01 and
   device 0x00C, "APBUART". No lengths are passed, so both buffers must have room for the longest
   name or fallback. */
void vendor_dev_string(uint32_t conf, char *vendorbuf, char *devbuf)
{
    uint32_t vendor = conf >> 24;
    uint32_t device = (conf >> 12) & 0xFFFu;
    int v, d;

    /* The fallbacks go in first, and a match overwrites them. A known vendor with an unlisted
       device thus gets its own name beside "Unknown device". */
    sprintf(vendorbuf, "Unknown vendor %2x", vendor);
    sprintf(devbuf, "Unknown device %2x", device);

    for (v = 0; v < ROWS(vendors); v++) {
        if (vendors[v].id != vendor)
            continue;
        strcpy(vendorbuf, vendors[v].name);
        for (d = 0; d < vendors[v].ndevices; d++) {
            if (vendors[v].devices[d].id == device) {
                strcpy(devbuf, vendors[v].devices[d].name);
                break;
            }
        }
        break;
    }
}

/* The entries of addr point at device records whose first word is the identification word; n is
   the number of entries in use. */
static void resolve_table(uint32_t *const *addr, int32_t n)
{
    char vendorbuf[NAME_BUF_SIZE];
    char devbuf[NAME_BUF_SIZE];
    int32_t i;

    for (i = 0; i < n; i++)
        vendor_dev_string(kiln_ld(addr[i]), vendorbuf, devbuf);
}

/* Handles one area and does not follow next; amba_prinf_config does that. */
void amba_print_config(amba_confarea_type *a_conf)
{
    resolve_table(a_conf->ahbmst.addr, a_conf->ahbmst.devnr);
    resolve_table(a_conf->ahbslv.addr, a_conf->ahbslv.devnr);
    resolve_table(a_conf->apbslv.addr, a_conf->apbslv.devnr);
}

void amba_prinf_config(void)
{
    amba_confarea_type *c;

    /* Before amba_init has run, amba_conf is zeroed static storage, so its counts are 0 and
       nothing is resolved. */
    for (c = &amba_conf; c; c = c->next)
        amba_print_config(c);
}
