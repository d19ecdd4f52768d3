// SPDX-License-Identifier: Apache-2.0 WITH LLVM-exception
// Modelled time: PROM wait states from the memory controller's first word,
// the caches that the cache control register switches, and the processor's
// cycle count. Expected costs: a PROM access of width w bits with s wait
// states takes (1 + s) cycles per bus access, 32 / w bus accesses for a word;
// the instruction's own cycle is one of them.
#include "program_run.h"

#include <memory>
#include <vector>

namespace
{

using bootsim::Access;
using bootsim::OrvaSystem;

constexpr uint32_t memctrl = OrvaSystem::memctrl_base;
constexpr int asi_cache_control = 2;
constexpr uint32_t caches_on = OrvaSystem::ccr_ics | OrvaSystem::ccr_dcs;

std::unique_ptr<OrvaSystem> system_with_prom(int width)
{
    bootsim::BoardConfig config;
    config.prom_width = width;
    auto system = std::make_unique<OrvaSystem>(config);
    const std::vector<uint8_t> prom(64, 0);
    system->load(0, prom.data(), prom.size());
    return system;
}

TEST(PromTiming, WaitStatesAndWidthFromTheMemoryController)
{
    struct Case {
        const char *name;
        int board_width;
        uint32_t mcfg1; // 0: as reset left it
        int size;
        unsigned cycles;
    };
    const Case cases[] = {
        {"reset_8_bits_word", 8, 0, 4, 4 * 31 - 1},
        {"reset_32_bits_word", 32, 0, 4, 30},
        {"ws4_32_bits_word", 8, 0x00000222, 4, 4},
        {"ws4_8_bits_word", 32, 0x00000022, 4, 4 * 5 - 1},
        {"ws4_8_bits_byte", 32, 0x00000022, 1, 4},
        {"ws4_16_bits_word", 8, 0x00000122, 4, 2 * 5 - 1},
        {"ws4_16_bits_half", 8, 0x00000122, 2, 4},
        {"ws0_32_bits_with_check_bits", 8, 0x00000300, 4, 0},
        {"ws30_bits_7_to_4_ignored", 8, 0x0000020F, 4, 30},
        {"default_image_word", 8, 0x10718022, 4, 4 * 5 - 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto board = system_with_prom(c.board_width);
        OrvaSystem &system = *board;
        if (c.mcfg1) {
            ASSERT_TRUE(system.write(memctrl, 4, c.mcfg1));
        }
        EXPECT_EQ(system.prom_access_cycles(c.size), c.cycles);
        EXPECT_EQ(system.access_cycles(Access::read, 0x10, c.size), c.cycles);
        EXPECT_EQ(system.access_cycles(Access::fetch, 0x10, 4), system.prom_access_cycles(4));
    }
    // RAM, registers and writes cost nothing beyond the instruction.
    const auto board = system_with_prom(8);
    OrvaSystem &system = *board;
    EXPECT_EQ(system.access_cycles(Access::fetch, OrvaSystem::ram_base, 4), 0u);
    EXPECT_EQ(system.access_cycles(Access::read, memctrl, 4), 0u);
    EXPECT_EQ(system.access_cycles(Access::write, 0x10, 4), 0u);
}

TEST(Caches, ServePromWordsAgainOnlyWhileOnAndUntilFlushed)
{
    const auto board = system_with_prom(32);
    OrvaSystem &system = *board;
    ASSERT_TRUE(system.write(memctrl, 4, 0x00000222)); // 4 wait states
    constexpr unsigned miss = 4;
    auto fetch = [&](uint32_t addr) { return system.access_cycles(Access::fetch, addr, 4); };
    auto read = [&](uint32_t addr) { return system.access_cycles(Access::read, addr, 1); };
    auto ccr = [&](uint32_t value) { ASSERT_TRUE(system.write_alt(asi_cache_control, 0, value)); };

    EXPECT_EQ(fetch(0x10), miss);
    EXPECT_EQ(fetch(0x10), miss) << "caches off after reset";
    EXPECT_EQ(system.cache_control(), 0u);

    ccr(OrvaSystem::ccr_ics);
    EXPECT_EQ(fetch(0x10), miss) << "first touch";
    EXPECT_EQ(fetch(0x10), 0u);
    EXPECT_EQ(fetch(0x14), miss) << "a word of its own";
    EXPECT_EQ(read(0x10), miss) << "the data cache is still off";
    EXPECT_EQ(read(0x10), miss);

    ccr(caches_on);
    EXPECT_EQ(read(0x11), miss);
    EXPECT_EQ(read(0x13), 0u) << "the same word";
    ccr(OrvaSystem::ccr_flush_instructions | caches_on);
    EXPECT_EQ(system.cache_control(), caches_on) << "flush bits read as 0";
    EXPECT_EQ(fetch(0x10), miss) << "instruction cache flushed";
    EXPECT_EQ(read(0x10), 0u) << "data cache kept";
    EXPECT_TRUE(system.write_alt(0x11, 0, 0)) << "data cache flush space";
    EXPECT_EQ(read(0x10), miss);

    // Frozen (state 1): hits are served, misses fill nothing.
    ccr(0x1 | 0x4);
    EXPECT_EQ(fetch(0x10), 0u);
    EXPECT_EQ(fetch(0x18), miss);
    EXPECT_EQ(fetch(0x18), miss);
    ccr(0);
    EXPECT_EQ(fetch(0x10), miss) << "off: nothing served";
    EXPECT_EQ(system.instruction_cache_flushes(), 1u);
    EXPECT_EQ(system.data_cache_flushes(), 1u);
}

// A program in a 32-bit PROM sets 4 wait states, maybe turns the caches on,
// then loops over a load from PROM; 13 instructions are run: 9 to the end
// of the first round, 4 of the second.
TEST(Cycles, InstructionsPlusTheWaitStatesTheCachesDoNotServe)
{
    struct Case {
        const char *name;
        uint32_t at_0x10;
        uint64_t cycles;
    };
    const Case cases[] = {
        // Reset timing (30) for the first three fetches, 4 for the next
        // two; then misses on the first round only: four fetches and the
        // read.
        {"caches_on", 0xC6A00040 /* sta %g3, [%g0] 2 */, 13 + 90 + 8 + 5 * 4},
        // Every fetch and read of both rounds pays: four fetches and two
        // reads a round.
        {"caches_off", 0x01000000 /* nop */, 13 + 90 + 8 + 2 * 6 * 4},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        bootsim::BoardConfig board;
        board.prom_width = 32;
        bootsim::Simulator sim(board);
        std::string error;
        ASSERT_TRUE(sim.load(words({
                                 0x03200000, // sethi %hi(0x80000000), %g1
                                 0x84102222, // mov 0x222, %g2: 4 wait states, 32 bits
                                 0xC4204000, // st %g2, [%g1]
                                 0x8610200F, // mov 0xf, %g3: both caches on
                                 c.at_0x10,
                                 0xC8002030, // 0x14: ld [%g0 + 0x30], %g4
                                 0xC8002030, // ld [%g0 + 0x30], %g4
                                 0x10BFFFFE, // ba 0x14
                                 0x01000000, // nop
                                 0,
                                 0,
                                 0,
                                 0x5EED5EED,
                             }),
                             &error))
            << error;
        EXPECT_EQ(sim.run(13, ""), bootsim::StopReason::instruction_limit);
        EXPECT_EQ(sim.cpu().instructions(), 13u);
        EXPECT_EQ(sim.cpu().reg(4), 0x5EED5EEDu);
        EXPECT_EQ(sim.cpu().cycles(), c.cycles);
    }
}

} // namespace
