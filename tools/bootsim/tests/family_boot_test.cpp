// SPDX-License-Identifier: Apache-2.0 WITH LLVM-exception
// Every family's images boot on its board as kilnsim boots them: the
// loader's exact text at the image's console rate with nothing garbled,
// the application's own line after it, every further processor at its
// entry on its stack, and bootkiln's boot-time estimate within 5 per cent
// of the simulated cycles.
//
// A family is one row of `families`; the cases are every family with and
// without compression, with and without messages, at the default and at
// another clock and rate, and the multiprocessor images.
#include "command_run.h"
#include "imageboot.h"
#include "simulator.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{

struct FamilyRow {
    const char *name;   // in the case names: "Orva3"
    const char *option; // bootkiln's target option
    const char *app;    // the family's test application in BOOTSIM_APP_DIR
    // The loader's configuration line, with the clock in MHz and the rate
    // to fill in.
    const char *config;
    const char *greeting; // the application's own line
    uint32_t ram;         // where the application is linked: the family's RAM
};

const FamilyRow families[] = {
    {"Orva3", "-orva3", "orva3.elf",
     "  ORVA3 %u MHz, console %u baud, SRAM 2048 kB, stack 0x40200000",
     "Hello from the ORVA3 test application\n\r", 0x40000000},
    {"Orva2", "-orva2", "orva2.elf",
     "  ORVA2 %u MHz, console %u baud at 0x80000070, SRAM 2048 kB, stack 0x40200000",
     "Hello from the ORVA2 test application\n\r", 0x40000000},
    {"Agga4", "-agga4", "agga4.elf",
     "  AGGA4 %u MHz, console %u baud at 0x80000100, SRAM 2048 kB, stack 0x40200000",
     "Hello from the AGGA4 test application\n\r", 0x40000000},
    {"Erc32", "-erc32", "erc32.elf",
     "  ERC32 %u MHz, console %u baud at 0x01f800e0, SRAM 2048 kB, stack 0x02200000",
     "Hello from the ERC32 test application\n\r", 0x02000000},
};

// Where the test application sends further processors.
constexpr uint32_t further_entry = 0x40000800;
constexpr uint32_t frame = 96; // the start-up code's first frame on a stack

struct BootCase {
    std::string name;
    const FamilyRow *family;
    bool compressed = true;
    bool messages = true;
    unsigned freq = 50, baud = 19200; // as given to bootkiln
    unsigned processors = 1;
    std::vector<uint32_t> stacks = {}; // -mpstack, processor 0's first
};

void PrintTo(const BootCase &c, std::ostream *os)
{
    *os << c.name;
}

std::vector<BootCase> cases()
{
    std::vector<BootCase> list;
    for (const FamilyRow &f : families) {
        for (const bool compressed : {true, false}) {
            for (const bool messages : {true, false}) {
                for (const bool other_clock : {false, true}) {
                    BootCase c;
                    c.family = &f;
                    c.compressed = compressed;
                    c.messages = messages;
                    if (other_clock)
                        c.freq = 40, c.baud = 38400;
                    c.name = std::string(f.name) + (compressed ? "" : "Nocomp") +
                             (messages ? "" : "Nomsg") + (other_clock ? "At40MHz38400" : "");
                    list.push_back(c);
                }
            }
        }
    }
    BootCase two{"Orva3TwoProcessors", &families[0]};
    two.processors = 2;
    two.stacks = {0x40200000, 0x40180000};
    list.push_back(two);
    BootCase four{"Orva3FourProcessorsNomsg", &families[0]};
    four.messages = false;
    four.processors = 4;
    four.stacks = {0x40200000, 0x401f0000, 0x401e0000, 0x401d0000};
    list.push_back(four);
    return list;
}

std::string expected_console(const BootCase &c)
{
    std::string text;
    if (c.messages) {
        char config[160];
        std::snprintf(config, sizeof config, c.family->config, c.freq, c.baud);
        const std::string processors =
            c.processors > 1 ? ", " + std::to_string(c.processors) + " processors" : "";
        char placed[64];
        std::snprintf(placed, sizeof placed, "  decompressing .text to 0x%08x\n\r",
                      c.family->ram);
        text = std::string("\n\n\r  BOOTKILN boot loader v2.0.62\n\r"
                           "  Copyright (C) Boot Kiln developers\n\n\r") +
               config + processors + "\n\r" + (c.compressed ? placed : "  loading .text\n\r") +
               "\n\r  starting " + c.family->app + "\n\n\r";
    }
    return text + c.family->greeting;
}

class FamilyBoot : public ::testing::TestWithParam<BootCase>
{
};

TEST_P(FamilyBoot, LoaderTextApplicationAndEstimate)
{
    const BootCase &c = GetParam();
    const std::string image = ::testing::TempDir() + "bootsim-family-" + std::to_string(getpid()) +
                              "-" + c.name + ".prom";
    std::string args = std::string(c.family->option) + " -freq " + std::to_string(c.freq) +
                       " -baud " + std::to_string(c.baud) + " -ramsize 2048";
    if (!c.compressed)
        args += " -nocomp";
    if (!c.messages)
        args += " -nomsg";
    if (c.processors > 1) {
        std::string entries = " -mpentry " + std::to_string(c.processors) + " 0x40000000";
        std::string stacks = " -mpstack " + std::to_string(c.processors);
        for (unsigned n = 0; n < c.processors; ++n) {
            if (n)
                entries += " " + std::to_string(further_entry);
            stacks += " " + std::to_string(c.stacks[n]);
        }
        args += " -mp" + entries + stacks;
    }
    const Outcome built = run_command(std::string(BOOTKILN_PATH) + " " + args + " -o " + image +
                                      " " + BOOTSIM_APP_DIR + "/" + c.family->app);
    ASSERT_EQ(built.status, 0) << built.output;

    // The board as kilnsim takes it from the image, processors apart.
    bootsim::BootChoices choices;
    choices.processors = c.processors;
    bootsim::BootImage boot;
    std::string error;
    ASSERT_TRUE(bootsim::read_boot_image(image, choices, &boot, &error)) << error;
    std::remove(image.c_str());
    EXPECT_EQ(boot.board.clock_hz, c.freq * 1e6);
    EXPECT_EQ(boot.board.terminal_baud, c.baud);
    bootsim::Simulator sim(boot.board);
    ASSERT_TRUE(sim.load(boot.contents, boot.entry, &error)) << error;
    sim.set_stop_on_spin(true);
    const bootsim::StopReason reason = sim.run(20000000, "");
    EXPECT_EQ(reason, bootsim::StopReason::spin) << sim.stop_message(reason);

    const bootsim::Board &board = sim.system();
    EXPECT_EQ(sim.console(), expected_console(c));
    EXPECT_EQ(board.line().garbled(), 0u) << board.line().summary();
    EXPECT_EQ(board.lost_output(), 0u);
    EXPECT_EQ(board.stray_count(), 0u) << std::hex << board.first_stray().addr;
    EXPECT_EQ(sim.cpu().first_fault(), -1) << std::hex << sim.cpu().first_fault_pc();

    const bootsim::EntryState &entry = sim.entry_state();
    ASSERT_TRUE(entry.seen);
    EXPECT_EQ(entry.pc, c.family->ram);
    for (unsigned n = 1; n < c.processors; ++n) {
        SCOPED_TRACE("processor " + std::to_string(n));
        ASSERT_TRUE(sim.entry_state(n).seen);
        EXPECT_EQ(sim.entry_state(n).pc, further_entry);
        EXPECT_EQ(sim.entry_state(n).sp, c.stacks[n] - frame);
    }

    // The estimate leaves the console's time apart, as the board does.
    const double cycles = double(entry.cycles);
    std::printf("%-30s simulated %9.0f cycles, estimated %9.0f (%+.2f%%)\n", c.name.c_str(), cycles,
                boot.estimated_cycles, (boot.estimated_cycles - cycles) * 100 / cycles);
    EXPECT_NEAR(boot.estimated_cycles, cycles, 0.05 * cycles);
}

INSTANTIATE_TEST_SUITE_P(Images, FamilyBoot, ::testing::ValuesIn(cases()),
                         [](const ::testing::TestParamInfo<BootCase> &p) { return p.param.name; });

} // namespace
