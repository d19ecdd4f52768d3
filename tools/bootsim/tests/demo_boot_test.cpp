// SPDX-License-Identifier: Apache-2.0 WITH LLVM-exception
// End to end: the generator builds PROM images of the demo application and
// the simulated board boots them to the demo's idle loop.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "command_run.h"

#include <cstdio>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace
{

// One boot scenario: the options given to the generator and the console text that must and must
// not result. A single test body serves every case, so a new variant needs only another entry in
// the instantiation list.
struct DemoCase {
    const char *name;
    std::string options;
    // Matched as substrings, so console text between two entries is not checked.
    std::vector<std::string> lines; // on the console, in this order
    std::vector<std::string> absent;
    bool raw = false; // boot the raw binary written beside the ELF image
};

// GoogleTest finds this overload by argument-dependent lookup and prints the case's name in
// failure messages instead of the struct's raw bytes.
void PrintTo(const DemoCase &c, std::ostream *os)
{
    *os << c.name;
}

const std::string banner = "\n\n\r  BOOTKILN boot loader v2.0.62\n\r";
const std::string greeting = "Hello from the Boot Kiln demo, started at 0x40000000\n\r";
const std::string recursion = "Recursion through 64 frames: 0x00000821 (right)\n\r";
// Must stay the same text as the --stop-on argument in the test body, which ends the run.
const std::string idle = "Idling."; // the run stops there

class DemoBoot : public ::testing::TestWithParam<DemoCase>
{
};

TEST_P(DemoBoot, BootsToTheDemosIdleLoop)
{
    const DemoCase &c = GetParam();
    // Per process: other build trees may run this test at the same time.
    std::string stem =
        ::testing::TempDir() + "bootsim-demo-" + std::to_string(getpid()) + "-" + c.name;
    std::string image = stem + ".prom";
    std::string binary = stem + ".bin";
    // The options are spliced in unquoted, so the shell splits them into separate arguments and an
    // empty string adds none.
    Outcome built = run_command(std::string(BOOTKILN_PATH) + " " + c.options + " -o " + image +
                        " --binary " + binary + " " + DEMO_ELF);
    ASSERT_EQ(built.status, 0) << built.output;
    if (c.raw)
        image = binary;

    // The instruction limit bounds a boot that never reaches the idle text.
    Outcome boot = run_command(std::string(BOOTSIM_PATH) + " --entry-state --max-insns 50000000" +
                       " --stop-on 'Idling.' " + image);
    EXPECT_EQ(boot.status, 0) << boot.output;
    size_t at = 0;
    for (const std::string &line : c.lines) {
        size_t found = boot.output.find(line, at);
        ASSERT_NE(found, std::string::npos) << "missing, or out of order: " << line << "\noutput:\n"
                                            << boot.output;
        // The next search starts past this match: a 9-character text found at 100 moves it to 109,
        // so one stretch of output cannot satisfy two entries.
        at = found + line.size();
    }
    for (const std::string &text : c.absent)
        EXPECT_THAT(boot.output, ::testing::Not(::testing::HasSubstr(text)));
    // The application starts in window 0 with window 1 invalid, in
    // supervisor mode, on a stack in RAM.
    size_t entry = boot.output.find("bootsim: entry: ");
    // Must hold before the offset is used below, since npos would point outside the output.
    ASSERT_NE(entry, std::string::npos) << boot.output;
    unsigned pc = 0, psr = 0, wim = 0, sp = 0, fp = 0;
    int cwp = -1;
    // sscanf returns the number of converted fields, so 6 means that the whole register line was
    // understood.
    ASSERT_EQ(std::sscanf(boot.output.c_str() + entry,
                          "bootsim: entry: pc 0x%x psr 0x%x wim 0x%x cwp %d sp 0x%x fp 0x%x", &pc,
                          &psr, &wim, &cwp, &sp, &fp),
              6)
        << boot.output.substr(entry, 120);
    EXPECT_EQ(pc, 0x40000000u);
    EXPECT_EQ(psr >> 24, 0xF3u);
    EXPECT_NE(psr & 0x80, 0u) << "supervisor";
    // Bit n of WIM marks window n invalid, so 2 (binary 10) marks window 1 alone.
    EXPECT_EQ(wim, 2u);
    EXPECT_EQ(cwp, 0);
    // Accepts 0x40000000 to 0x40FFFFFF.
    EXPECT_EQ(sp >> 24, 0x40u) << "stack in RAM";
    // Built from the stem because image names the binary in the raw case.
    std::remove((stem + ".prom").c_str());
    std::remove(binary.c_str());
}

// The case name becomes part of the test name, so it must be unique and hold only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(
    Images, DemoBoot,
    ::testing::Values(DemoCase{"default",
                               "",
                               {banner, "  decompressing ", " to 0x40000000\n\r", "  starting ",
                                greeting, recursion, idle},
                               {"  loading ", "decompression failed"}},
                      DemoCase{"nocomp",
                               "-nocomp",
                               {banner, "  loading ", "  starting ", greeting, recursion, idle},
                               {"  decompressing "}},
                      DemoCase{"nomsg",
                               "-nomsg",
                               {greeting, recursion, idle},
                               {"BOOTKILN", "  decompressing ", "  loading ", "  starting "}},
                      DemoCase{
                          "raw_binary",
                          "",
                          {banner, "  decompressing ", "  starting ", greeting, recursion, idle},
                          {},
                          true}),
    [](const ::testing::TestParamInfo<DemoCase> &p) { return std::string(p.param.name); });

} // namespace
