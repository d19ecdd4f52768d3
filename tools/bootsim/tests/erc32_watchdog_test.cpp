// SPDX-License-Identifier: Apache-2.0 WITH LLVM-exception
// A long ERC32 boot against the MEC's watchdog: a 1 MB application stored
// compressed, booted at 10 MHz from an 8-bit PROM at bootkiln's default
// wait states, takes far longer than the watchdog's first time-out after
// reset (16,777,216 clocks). The start-up code turns the watchdog off
// through its trap door, so the boot reaches the application; the same
// image without that write is reset by the watchdog and starts again.
// With -watchdog the watchdog keeps running and the hand-over restarts it.
#include "command_run.h"
#include "elfbuilder.h"
#include "elffile.h"
#include "erc32_system.h"
#include "imageboot.h"
#include "kilnplan.h"
#include "simulator.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{

constexpr uint64_t watchdog_timeout = 65536ull * 256; // clocks after reset
constexpr uint32_t table_at = 0x02010000;
constexpr uint32_t table_bytes = 1u << 20;

// A table with the structure of an application's constants, which the
// codec packs to about half.
std::vector<uint8_t> table()
{
    std::vector<uint8_t> bytes;
    for (uint32_t i = 0; i < table_bytes / 4; ++i) {
        const uint32_t w = (i * i * 7u) ^ (i << 12) ^ ((i & 0xFF) == 0 ? 0xA5A50000u : 0u);
        for (int shift = 24; shift >= 0; shift -= 8)
            bytes.push_back(uint8_t(w >> shift));
    }
    return bytes;
}

class Erc32Watchdog : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const std::string dir = ::testing::TempDir() + "erc32-watchdog-" + std::to_string(getpid());
        image_ = dir + ".prom";
        data_ = dir + "-table.elf";
        ElfBuilder b;
        b.entry = table_at;
        b.segment(table_at, table());
        const std::vector<uint8_t> elf = b.bytes();
        std::ofstream(data_, std::ios::binary)
            .write(reinterpret_cast<const char *>(elf.data()), std::streamsize(elf.size()));
        const Outcome built =
            run_command(std::string(BOOTKILN_PATH) + " -erc32 -freq 10 -romsize 2048 -o " + image_ +
                        " " + BOOTSIM_APP_DIR + "/erc32.elf " + data_);
        ASSERT_EQ(built.status, 0) << built.output;
        std::string error;
        ASSERT_TRUE(bootsim::read_boot_image(image_, {}, &boot_, &error)) << error;
        ElfFile linked;
        ASSERT_TRUE(read_elf_file(image_, &linked, &error)) << error;
        plan_ = linked.symbols.at("_prom_plan");
    }
    void TearDown() override
    {
        std::remove(image_.c_str());
        std::remove(data_.c_str());
    }

    std::string image_, data_;
    bootsim::BootImage boot_;
    uint32_t plan_ = 0;
};

TEST_F(Erc32Watchdog, LongBootOutlastsTheFirstTimeOut)
{
    bootsim::Simulator sim(boot_.board);
    std::string error;
    ASSERT_TRUE(sim.load(boot_.contents, boot_.entry, &error)) << error;
    sim.set_stop_on_spin(true);
    const bootsim::StopReason reason = sim.run(100000000, "");
    ASSERT_EQ(reason, bootsim::StopReason::spin) << sim.stop_message(reason);

    const bootsim::EntryState &entry = sim.entry_state();
    ASSERT_TRUE(entry.seen);
    std::printf("1 MB compressed ERC32 boot at 10 MHz: %llu cycles (%.0f ms) to the entry; the "
                "watchdog's first time-out comes after %llu cycles (%.0f ms)\n",
                static_cast<unsigned long long>(entry.cycles), entry.cycles / 1e4,
                static_cast<unsigned long long>(watchdog_timeout), watchdog_timeout / 1e4);
    EXPECT_GT(entry.cycles, 10 * watchdog_timeout);
    const auto &board = dynamic_cast<const bootsim::Erc32System &>(sim.system());
    EXPECT_TRUE(board.watchdog_off());
    EXPECT_EQ(board.watchdog_timeouts(), 0u);
    EXPECT_EQ(sim.resets(), 0u);
    EXPECT_EQ(board.stray_count(), 0u);
    const std::string greeting = "Hello from the ERC32 test application\n\r";
    ASSERT_GE(sim.console().size(), greeting.size());
    EXPECT_EQ(sim.console().substr(sim.console().size() - greeting.size()), greeting);
    // The table arrived whole.
    const std::vector<uint8_t> expected = table();
    for (uint32_t at = 0; at < table_bytes; at += 4) {
        uint32_t word = 0;
        ASSERT_TRUE(sim.system().read(table_at + at, 4, &word));
        ASSERT_EQ(word, bootsim::get_be(&expected[at], 4)) << std::hex << table_at + at;
    }
}

// Without the trap door the time-out resets the system in the middle of the
// decompression, the banner comes again, and the application never starts.
TEST_F(Erc32Watchdog, WithoutTheTrapDoorTheBootStartsAgain)
{
    for (bootsim::MemoryRun &run : boot_.contents) {
        if (plan_ - run.addr < run.bytes.size()) {
            uint8_t *flags = run.bytes.data() + (plan_ - run.addr) + KILN_PLAN_FLAGS;
            flags[2] &= uint8_t(~(KILN_PLAN_WDOG_OFF >> 8)); // big-endian word, bits 15-8
        }
    }
    bootsim::Simulator sim(boot_.board);
    std::string error;
    ASSERT_TRUE(sim.load(boot_.contents, boot_.entry, &error)) << error;
    sim.set_stop_at_cycle(3 * watchdog_timeout);
    const bootsim::StopReason reason = sim.run(100000000, "");
    EXPECT_EQ(reason, bootsim::StopReason::cycle_limit) << sim.stop_message(reason);
    EXPECT_FALSE(sim.entry_state().seen);
    EXPECT_EQ(sim.resets(), 2u);
    const std::string banner = "BOOTKILN boot loader";
    const size_t first = sim.console().find(banner);
    ASSERT_NE(first, std::string::npos);
    EXPECT_NE(sim.console().find(banner, first + 1), std::string::npos) << sim.console();
}

} // namespace

namespace
{

// With -watchdog the boot leaves the watchdog running, never touches the
// trap door, and restarts it at its longest time-out at the hand-over.
TEST(Erc32WatchdogArmed, RestartedAtTheHandOver)
{
    const std::string image =
        ::testing::TempDir() + "erc32-armed-" + std::to_string(getpid()) + ".prom";
    const Outcome built = run_command(std::string(BOOTKILN_PATH) + " -erc32 -watchdog -o " + image +
                                      " " + BOOTSIM_APP_DIR + "/erc32.elf");
    ASSERT_EQ(built.status, 0) << built.output;
    bootsim::BootImage boot;
    std::string error;
    ASSERT_TRUE(bootsim::read_boot_image(image, {}, &boot, &error)) << error;
    std::remove(image.c_str());
    bootsim::Simulator sim(boot.board);
    ASSERT_TRUE(sim.load(boot.contents, boot.entry, &error)) << error;
    sim.set_stop_on_entry(true);
    ASSERT_EQ(sim.run(10000000, ""), bootsim::StopReason::entry);
    const auto &board = dynamic_cast<const bootsim::Erc32System &>(sim.system());
    EXPECT_FALSE(board.watchdog_off());
    const auto &writes = board.register_writes();
    EXPECT_EQ(writes.count(0x01F80064), 0u) << "the trap door stays open";
    ASSERT_EQ(writes.count(0x01F80060), 1u);
    EXPECT_EQ(writes.at(0x01F80060), 0xFFFFFFFFu);
}

} // namespace
