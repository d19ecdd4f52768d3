// SPDX-License-Identifier: Apache-2.0 WITH LLVM-exception
// The ERC32 board's memory and peripheral controller against the facts of
// its data sheet's register address map: what it decodes, what accesses
// cost, the watchdog and timers, the UARTs.
#include "erc32_system.h"
#include "program_run.h"

#include <gtest/gtest.h>

namespace
{

using bootsim::Access;
using bootsim::Erc32System;

constexpr uint32_t mec = Erc32System::mec_base;
constexpr uint32_t ram = Erc32System::ram_base;

bootsim::BoardConfig erc32_board()
{
    bootsim::BoardConfig board;
    board.family = bootsim::Family::erc32;
    board.ram_size = 4u << 20;
    return board;
}

// After reset the MEC decodes 128 kB of PROM and 256 kB of RAM; the sizes
// its memory configuration sets (RAM bits 12-10, PROM bits 20-18) widen
// that, and what lies beyond fails like any stray access.
TEST(Erc32Mec, DecodesTheConfiguredMemory)
{
    Erc32System system(erc32_board());
    const std::vector<uint8_t> prom(0x40000, 0x11);
    ASSERT_TRUE(system.load(0, prom.data(), prom.size()));
    uint32_t v = 0;
    EXPECT_EQ(system.prom_decoded(), 128u << 10);
    EXPECT_EQ(system.ram_decoded(), 256u << 10);
    EXPECT_TRUE(system.read(0x1fffc, 4, &v));
    EXPECT_FALSE(system.read(0x20000, 4, &v)) << "beyond the PROM decoded at reset";
    EXPECT_TRUE(system.write(ram + 0x3fffc, 4, 1));
    EXPECT_FALSE(system.write(ram + 0x40000, 4, 1)) << "beyond the RAM decoded at reset";
    EXPECT_EQ(system.stray_count(), 2u);

    ASSERT_TRUE(system.read(mec + 0x10, 4, &v));
    EXPECT_EQ(v, 0x00010000u) << "reset value";
    ASSERT_TRUE(system.write(mec + 0x10, 4, 1u << 18 | 4u << 10)); // 256 kB PROM, 4 MB RAM
    EXPECT_TRUE(system.read(0x3fffc, 4, &v));
    EXPECT_EQ(v, 0x11111111u);
    EXPECT_FALSE(system.read(0x40000, 4, &v));
    EXPECT_TRUE(system.write(ram + 0x3ffffc, 4, 1));
    EXPECT_FALSE(system.write(ram + 0x400000, 4, 1)) << "beyond the board's 4 MB";
    EXPECT_FALSE(system.write(0x100, 4, 1)) << "PROM writes no longer enabled (bit 16)";
    EXPECT_FALSE(system.read(mec + 0xE8, 1, &v)) << "registers take whole words only";
    EXPECT_FALSE(system.read(0x01000000, 4, &v)) << "nothing between PROM and the MEC";
}

// Until the wait-state register is written every access takes the most
// wait states: a word from the 8-bit PROM four reads of 16 cycles, a RAM
// access 3 more. The configuration's fields set them, and bit 17 makes the
// PROM 32 bits wide.
TEST(Erc32Mec, AccessesCostTheirWaitStates)
{
    Erc32System system(erc32_board());
    EXPECT_EQ(system.access_cycles(Access::fetch, 0x100, 4), 4u * 16 - 1);
    EXPECT_EQ(system.access_cycles(Access::read, 0x100, 1), 15u);
    EXPECT_EQ(system.access_cycles(Access::read, ram, 4), 3u);
    EXPECT_EQ(system.access_cycles(Access::write, ram, 1), 3u);
    EXPECT_EQ(system.access_cycles(Access::read, mec + 0xE8, 4), 0u);

    // PROM read and write 2, RAM read 1, RAM write 0; then a 32-bit PROM.
    ASSERT_TRUE(system.write(mec + 0x18, 4, 0x221));
    EXPECT_EQ(system.access_cycles(Access::fetch, 0x100, 4), 4u * 3 - 1);
    EXPECT_EQ(system.access_cycles(Access::read, ram, 4), 1u);
    EXPECT_EQ(system.access_cycles(Access::write, ram, 4), 0u);
    ASSERT_TRUE(system.write(mec + 0x10, 4, 1u << 17));
    EXPECT_EQ(system.access_cycles(Access::fetch, 0x100, 4), 2u);
}

// The watchdog runs from reset: its counter (0xFFFF) steps every 256 clocks
// (scaler 255), the time-out after 65536 steps sets interrupt 15 pending,
// and 255 steps later (the reset delay) the system resets, the error and
// reset status register saying why. The program register restarts it; the
// trap door turns it off, but only while it is as the reset left it.
TEST(Erc32Mec, WatchdogResetsUnlessServedOrOff)
{
    constexpr uint64_t timeout = 65536ull * 256;
    uint32_t v = 0;
    {
        Erc32System system(erc32_board());
        system.tick(timeout - 1);
        EXPECT_EQ(system.watchdog_timeouts(), 0u);
        system.tick(timeout);
        EXPECT_EQ(system.watchdog_timeouts(), 1u);
        ASSERT_TRUE(system.read(mec + 0x48, 4, &v));
        EXPECT_EQ(v, 1u << 15) << "interrupt 15 pending";
        system.tick(timeout + 255 * 256);
        EXPECT_FALSE(system.take_reset()) << "still within the reset delay";
        system.tick(timeout + 256 * 256);
        EXPECT_TRUE(system.take_reset());
        ASSERT_TRUE(system.read(mec + 0xB0, 4, &v));
        EXPECT_EQ(v, 0xC000u);
        ASSERT_TRUE(system.read(mec + 0x10, 4, &v));
        EXPECT_EQ(v, 0x00010000u) << "the MEC is reset with the processor";
        system.tick(2 * timeout + 256 * 256);
        EXPECT_EQ(system.watchdog_timeouts(), 2u) << "and the watchdog runs again";
    }
    {
        Erc32System system(erc32_board());
        system.tick(timeout);
        ASSERT_TRUE(system.write(mec + 0x60, 4, 0x000000FF)); // 256 steps of 1 clock
        system.tick(timeout + 255);
        EXPECT_EQ(system.watchdog_timeouts(), 1u);
        system.tick(timeout + 256);
        EXPECT_EQ(system.watchdog_timeouts(), 2u) << "the new count";
        ASSERT_TRUE(system.write(mec + 0x64, 4, 0));
        system.tick(4 * timeout);
        EXPECT_TRUE(system.take_reset()) << "the trap door came too late";
    }
    {
        Erc32System system(erc32_board());
        system.tick(1000);
        ASSERT_TRUE(system.write(mec + 0x64, 4, 0));
        EXPECT_TRUE(system.watchdog_off());
        system.tick(4 * timeout);
        EXPECT_EQ(system.watchdog_timeouts(), 0u);
        EXPECT_FALSE(system.take_reset());
    }
}

// The general-purpose timer counts its counter down through its 16-bit
// scaler while enabled; at zero it sets interrupt 12 pending and reloads
// (reload bit) or stops. The real-time clock does the same through its
// 8-bit scaler and interrupt 13.
TEST(Erc32Mec, TimersCountThroughTheirScalers)
{
    Erc32System system(erc32_board());
    ASSERT_TRUE(system.write(mec + 0x64, 4, 0)); // the watchdog off
    ASSERT_TRUE(system.write(mec + 0x8C, 4, 1)); // every 2 clocks
    ASSERT_TRUE(system.write(mec + 0x88, 4, 3));
    ASSERT_TRUE(system.write(mec + 0x84, 4, 0x1FF)); // 8 bits: 255
    ASSERT_TRUE(system.write(mec + 0x80, 4, 0));
    ASSERT_TRUE(system.write(mec + 0x98, 4, 0xF | 0xE << 8)); // the clock without reload
    uint32_t v = 0;
    system.tick(4);
    ASSERT_TRUE(system.read(mec + 0x88, 4, &v));
    EXPECT_EQ(v, 1u);
    system.tick(8);
    ASSERT_TRUE(system.read(mec + 0x48, 4, &v));
    EXPECT_EQ(v, 1u << 12) << "the timer ran out after 4 x 2 clocks";
    ASSERT_TRUE(system.read(mec + 0x88, 4, &v));
    EXPECT_EQ(v, 3u) << "and reloaded";
    ASSERT_TRUE(system.write(mec + 0x50, 4, 1u << 12));
    system.tick(256);
    ASSERT_TRUE(system.read(mec + 0x48, 4, &v));
    EXPECT_EQ(v, 1u << 13 | 1u << 12) << "the clock ran out after 256 clocks, the timer again";
}

// Both UARTs report their transmitters empty (status bits 1 and 2 of each
// channel); UART A is the console, UART B's bytes are kept apart.
TEST(Erc32Mec, UartASendsToTheConsole)
{
    Erc32System system(erc32_board());
    uint32_t status = 0;
    ASSERT_TRUE(system.read(mec + 0xE8, 4, &status));
    EXPECT_EQ(status, 0x00060006u);
    ASSERT_TRUE(system.write(mec + 0xE0, 4, 'A'));
    ASSERT_TRUE(system.write(mec + 0xE4, 4, 'B'));
    EXPECT_EQ(system.console(), "A");
    EXPECT_EQ(system.uart_b_text(), "B");
}

} // namespace
