/* SPDX-License-Identifier: Apache-2.0 WITH LLVM-exception */
/*
 * The contract between a boot image and the target modules linked into it
 * (sectunpack.o or sectcopy.o, and busprobe.o).
 *
 * The image defines the section table and the words and routines declared
 * under "Defined by the image"; the modules define the routines declared
 * under "Defined by the loader modules".  C target code and the host-side
 * generator both include this header: the layout uses fixed-width types
 * only, and the record is the same 32 bytes on every host.
 *
 * The target is 32-bit big-endian SPARC: every word of the table is stored
 * big-endian in the image.  A generator running on a little-endian host
 * writes the words byte by byte; it never copies a sectype as a whole.
 */
#ifndef BOOTKILN_BOOTIMAGE_H
#define BOOTKILN_BOOTIMAGE_H

#include <stdint.h>

#ifndef KILN_BOOTIMAGE_LAYOUT_ONLY
#include "decode.h"
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Length of the name field, NUL included: names hold at most 15 characters. */
#define KILN_SECTION_NAME_SIZE 16

/*
 * One entry of the section table.
 *
 * A plain section (comp 0) is copied word by word: the words with indexes
 * 0 to len >> 2 inclusive, that is (len >> 2) + 1 words, starting at raddr,
 * go to paddr.  A compressed section (comp non-zero) is expanded by Decode
 * from raddr to paddr; len is then not used.  sectcopy ignores comp.
 */
typedef struct sectype {
    uint32_t paddr;                             /* RAM address (destination) */
    uint32_t raddr;                             /* PROM address (source) */
    uint32_t len;                               /* copy length parameter, bytes */
    uint32_t comp;                              /* non-zero: stored compressed */
    unsigned char name[KILN_SECTION_NAME_SIZE]; /* NUL-terminated */
} sectype;

#define KILN_SECTYPE_SIZE 32
#define KILN_SECTYPE_PADDR 0
#define KILN_SECTYPE_RADDR 4
#define KILN_SECTYPE_LEN 8
#define KILN_SECTYPE_COMP 12
#define KILN_SECTYPE_NAME 16

#if defined(__cplusplus)
static_assert(sizeof(sectype) == KILN_SECTYPE_SIZE, "sectype must be 32 bytes");
#elif defined(__STDC_VERSION__) && __STDC_VERSION__ >= 201112L
_Static_assert(sizeof(sectype) == KILN_SECTYPE_SIZE, "sectype must be 32 bytes");
#else
typedef char kiln_sectype_is_32_bytes[sizeof(sectype) == KILN_SECTYPE_SIZE ? 1 : -1];
#endif

/*
 * Table rules the loaders apply:
 * - sectunpack stops at the first entry whose paddr and raddr are both 0,
 *   sectcopy at the first entry whose paddr is 0; end the table with an
 *   all-zero entry to satisfy both.
 * - sectcopy starts the application at entry 0's paddr and passes over
 *   every entry whose paddr is KILN_SECTCOPY_SKIP_PADDR.
 * - On ERC32, sectunpack stores freq at entry 0's paddr
 *   + KILN_ERC32_FREQ_OFFSET after all sections are placed.
 */
#define KILN_SECTCOPY_SKIP_PADDR 0x800u
#define KILN_ERC32_FREQ_OFFSET 0x7E0u

/*
 * The image descriptor: what a reader of the image alone (bootkiln --info)
 * cannot learn from the section table and the stored sections, and the
 * checks that cover every PROM byte of the image.  The generator writes it
 * as data in the image's read-only part; only the start-up code's optional
 * self-check reads it on the target.  A reader finds it by its magic at a
 * word boundary and accepts it only when the record's own address word
 * matches the place it was found.  Every field is a big-endian 32-bit word
 * at the offset named below; a fixed part of KILN_INFO_FIXED_SIZE bytes is
 * followed by
 *   fill_count pairs (start, end) of RAM ranges the start-up code clears,
 *   section_count words: the CRC-32 of each section's stored bytes,
 *   section_count + 1 words: the CRC-32 of each 32-byte table entry, the
 *     all-zero end entry last,
 *   rom_count triples (address, bytes, CRC-32) of the application's
 *     segments kept in PROM at their own addresses (-ecos),
 *   text_bytes of NUL-terminated texts, zero-padded to whole words: the
 *     generator's version, the cross linker's version line, then for each
 *     input file its name as given and its SHA-256 in hexadecimal,
 * and last by the CRC-32 of the record before it, in which the image CRC
 * and its balance word count as 0.  The settings that the start-up plan
 * holds (kilnplan.h: register words, UART scaler, multiprocessor tables)
 * are read there, at the plan's address.
 *
 * Every CRC is CRC-32 (IEEE 802.3, as zlib computes it).  The image CRC is
 * that of every PROM byte from prom_start to prom_end, the balance word
 * included: bootkiln chooses the balance word so that the CRC of those
 * bytes comes out as the value stored, which is therefore also what a PROM
 * programmer computes over the same range.  The words that depend on the
 * final link (the CRCs other than the sections', and the record's own) are
 * written into the linked image by bootkiln.
 *
 * The regions, for naming the damaged one: the start-up code from
 * prom_start to the section table, the table's entries, this record, each
 * section's stored bytes, the zero bytes that align them, and the tail
 * from the end of the last of those to prom_end (the modules' constants
 * and the boot code's initial data).
 */
#define KILN_INFO_MAGIC "KILNINFO"     /* 8 bytes, no NUL */
#define KILN_INFO_MAGIC_SIZE 8
#define KILN_INFO_VERSION 2u
#define KILN_INFO_VERSION_AT 8         /* KILN_INFO_VERSION */
#define KILN_INFO_BYTES_AT 12          /* size of the whole record */
#define KILN_INFO_SELF_AT 16           /* PROM address of the record */
#define KILN_INFO_SECTIONS_AT 20       /* PROM address of the section table */
#define KILN_INFO_TARGET_AT 24         /* KILN_TARGET_... of the start-up plan */
#define KILN_INFO_LOADER_AT 28         /* KILN_LOADER_... */
#define KILN_INFO_FLAGS_AT 32          /* KILN_INFO_FLAG_... */
#define KILN_INFO_PROM_START_AT 36     /* -rstaddr: the start-up code's address */
#define KILN_INFO_PROM_END_AT 40       /* end of the PROM bytes from -rstaddr on */
#define KILN_INFO_PROM_CAPACITY_AT 44  /* bytes of PROM, 0 when not known */
#define KILN_INFO_RAM_START_AT 48
#define KILN_INFO_RAM_END_AT 52        /* end of RAM, 0 when not known */
#define KILN_INFO_STACK_TOP_AT 56      /* the loader's initial stack top */
#define KILN_INFO_LOADER_DATA_AT 60    /* lowest address of the loader's stack and data */
#define KILN_INFO_ENTRY_AT 64          /* where the application starts */
#define KILN_INFO_FREQ_AT 68           /* system clock, MHz */
#define KILN_INFO_ROMWS_AT 72          /* PROM wait states */
#define KILN_INFO_ROMWIDTH_AT 76       /* PROM data bus, bits */
#define KILN_INFO_BAUD_AT 80           /* console rate */
#define KILN_INFO_OVERHEAD_AT 84       /* instructions from reset to the entry besides
                                          placing sections and clearing ranges */
#define KILN_INFO_CONSOLE_AT 88        /* bytes the boot prints on the console */
#define KILN_INFO_FILL_COUNT_AT 92
#define KILN_INFO_SECTION_COUNT_AT 96
#define KILN_INFO_IMAGE_CRC_AT 100     /* CRC-32 of the PROM bytes prom_start to prom_end */
#define KILN_INFO_BALANCE_AT 104       /* makes that CRC come out as the word above */
#define KILN_INFO_CODE_CRC_AT 108      /* CRC-32 from prom_start to the section table */
#define KILN_INFO_TAIL_CRC_AT 112      /* CRC-32 of the tail, up to prom_end */
#define KILN_INFO_ROM_COUNT_AT 116     /* application segments kept in PROM */
#define KILN_INFO_PLAN_AT 120          /* PROM address of the start-up plan */
#define KILN_INFO_PLAN_BYTES_AT 124    /* its size, which a reader must know */
#define KILN_INFO_RAMRWS_AT 128        /* RAM read wait states */
#define KILN_INFO_RAMWWS_AT 132        /* RAM write wait states */
#define KILN_INFO_RAMWIDTH_AT 136      /* RAM data bus, bits */
#define KILN_INFO_TEXT_BYTES_AT 140    /* bytes of the texts after the lists */
#define KILN_INFO_FIXED_SIZE 144

#define KILN_INFO_FLAG_MESSAGES 0x1u   /* banner and progress texts on */
#define KILN_INFO_FLAG_CACHES 0x2u     /* ORVA caches on while loading */
#define KILN_INFO_FLAG_PNP_SCAN 0x4u   /* the start-up code scans the plug-and-play records */
/* ORVA, ERC32: the PROM keeps the timing of the reset (the memory controller
   or the MEC is not set up) */
#define KILN_INFO_FLAG_RESET_TIMING 0x8u
/* Decode of range-coded sections uses the V8 multiply (-maxcomp -mv8) */
#define KILN_INFO_FLAG_V8_MULTIPLY 0x10u
#define KILN_INFO_FLAG_SELFCHECK 0x20u /* the start-up code checks the image CRC */

#define KILN_LOADER_SECTUNPACK 0u
#define KILN_LOADER_SECTCOPY 1u

/* Bytes kept free below the loader's initial stack pointer for its frames. */
#define KILN_LOADER_STACK_ROOM 4096u

/* Console UART register blocks (offsets in bytes). */
#define KILN_MEC_UARTA_DATA 0xE0u  /* from ERC32_MEC */
#define KILN_MEC_UART_STATUS 0xE8u /* from ERC32_MEC */
#define KILN_ORVA2_UART_BASE 0x80000070u

/*
 * Defined by the image.  A host program that only needs the layout above
 * may define KILN_BOOTIMAGE_LAYOUT_ONLY to leave these names undeclared.
 */
#ifndef KILN_BOOTIMAGE_LAYOUT_ONLY

/* Open-length table of sections, ended as described above. */
extern sectype sections[];

/* Non-zero: print the banner and progress texts.  Zero: only failures. */
extern int32_t bmsg;

/* Configuration summary printed after the banner (NUL-terminated). */
extern unsigned char configmsg[];

/* Application name printed in the start message (NUL-terminated). */
extern unsigned char filename[];

/* Start address of the application (a data word, read by sectunpack). */
extern int32_t _entry;

/* ERC32 only: stored unchanged into the first section's image. */
extern int32_t freq;

/* Non-zero: sectunpack calls _prom_mp once before starting the application. */
extern int32_t _mp;

/* Starts further processors; must return.  The result is ignored. */
extern int _prom_mp(void);

/*
 * Decode, which expands the compressed stream at a section's raddr to its
 * paddr, is declared with its status codes in the codec's decode.h,
 * included above; sectunpack prints a status other than 0 in hexadecimal.
 */

/* Non-zero: ERC32 target, console on the MEC's UART A. */
extern int32_t _iserc32;

/* Base of the ERC32 memory controller's register block; only its address
 * is used, the words are reached through the console's register helpers. */
extern volatile uint32_t ERC32_MEC[];

/* Non-zero (and _iserc32 zero): AGGA4 target, memory-fetching UART. */
extern int32_t _agga4;

/* Console UART base on AGGA4 and on processors with PSR version 3. */
extern uint32_t _uaddr;

/* Returns the processor status register; bits 27 to 24 are the version. */
extern uint32_t _prom_getpsr(void);

/* Optional: where the image defines it, the loaders' hand-over calls it,
 * from assembly, just before the jump to the application: the image's last
 * say on the processor's caches.  Uses %g1 and %g5 only, and no stack.  The
 * loaders refer to it weakly, so an image without it links and boots. */
extern void _prom_handover(void) __attribute__((weak));

#endif /* KILN_BOOTIMAGE_LAYOUT_ONLY */

/*
 * Defined by the loader modules (identical in sectunpack.o and sectcopy.o),
 * for any module of the image to call.  Each loader also defines main
 * (no arguments, never returns), which the image's start-up code calls once.
 */

/* Sends the bytes of s before its NUL to the console UART, unchanged. */
void putsx(const unsigned char *s);

/* Sends h as eight lower-case hexadecimal digits, no prefix. */
void puthex(uint32_t h);

/* Copies words len >> 2 down to 0 (arithmetic shift: nothing when len < 0). */
void mmov(uint32_t *raddr, uint32_t *paddr, int32_t len);

/* Clears 8-byte units len >> 3 down to 0 (nothing when len < 0). */
void clean(double *paddr, int32_t len);

/* Returns at once. */
void __main(void);

#ifdef __cplusplus
}
#endif

#endif /* BOOTKILN_BOOTIMAGE_H */
