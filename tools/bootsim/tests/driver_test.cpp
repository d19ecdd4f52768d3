// SPDX-License-Identifier: Apache-2.0 WITH LLVM-exception
// The bootsim command: exit codes and the lines other tests rely on.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "command_run.h"

#include <cstdio>
#include <string>
#include <sys/wait.h>

namespace
{

// Runs the built bootsim command once for each row of a table and checks its exit status and a
// fragment of its output. A row's arguments pass through this helper into a shell command, and the
// one parameterized test compares the Outcome that comes back. The rows share no state, so their
// order does not matter. They expect status 0 for help or a requested stop, 1 for refused input, 2
// for a stop on a trap and 3 for the instruction limit.
Outcome run_bootsim(const std::string &args)
{
    return run_command(std::string(BOOTSIM_PATH) + " " + args);
}

std::string program(const char *name)
{
    return std::string(BOOTSIM_PROGRAM_DIR) + "/" + name + ".elf";
}

// The name also becomes part of the googletest case name, so it must be unique and hold only
// letters, digits and underscores.
struct DriverCase {
    const char *name;
    std::string args;
    int status;
    std::string expected; // a part of the output
};

// Googletest finds this by argument-dependent lookup, so it has to stay in the namespace of
// DriverCase; without it a failure would show the struct's raw bytes.
void PrintTo(const DriverCase &c, std::ostream *os)
{
    *os << c.name;
}

class Driver : public ::testing::TestWithParam<DriverCase>
{
};

TEST_P(Driver, ExitStatusAndMessage)
{
    Outcome o = run_bootsim(GetParam().args);
    EXPECT_EQ(o.status, GetParam().status) << o.output;
    EXPECT_THAT(o.output, ::testing::HasSubstr(GetParam().expected));
}

// In instruction_limit five instructions of 4 bytes run straight on from address 0, which puts the
// pc at 20, or 0x14. The rows with a bad option value pass x as the image, and the option's error
// must be the one reported.
INSTANTIATE_TEST_SUITE_P(
    Cases, Driver,
    ::testing::Values(
        DriverCase{"help", "--help", 0, "Usage: bootsim [--ram-size N]"},
        DriverCase{"stop_text", "--stop-on done " + program("uart"), 0,
                   "okdone\nbootsim: stopped: the console printed \"done\" after "},
        DriverCase{"instruction_limit", "--max-insns 5 " + program("uart"), 3,
                   "bootsim: stopped: instruction limit reached after 5 instructions, pc "
                   "0x00000014"},
        DriverCase{"error_mode", program("error_mode"), 2,
                   "bootsim: stopped: error mode: memory address not aligned (trap 0x07) at "
                   "pc 0x00000000 with traps disabled after 1 instructions"},
        DriverCase{"entry_state", "--entry-state --stop-on done " + program("copy_image"), 0,
                   "bootsim: entry: pc 0x40000000 psr 0xf3"},
        DriverCase{"entry_never_reached", "--entry-state --stop-on done " + program("uart"), 0,
                   "bootsim: entry: never reached RAM"},
        DriverCase{"ram_size_applies", "--ram-size 64k --stop-on done " + program("copy_image"), 2,
                   "data access exception"},
        DriverCase{"bad_ram_size", "--ram-size 12x x", 1,
                   "bootsim: error: --ram-size: not a multiple of 8 between 8 and 1G: 12x"},
        DriverCase{"bad_windows", "--windows 33 x", 1,
                   "bootsim: error: --windows: not a number of windows from 2 to 32: 33"},
        DriverCase{"unknown_option", "--frob x", 1,
                   "bootsim: error: --frob: unknown option (see --help)"},
        DriverCase{"missing_value", "--stop-on", 1, "bootsim: error: --stop-on: needs a value"},
        DriverCase{"no_image", "", 1, "bootsim: error: IMAGE: missing (see --help)"},
        DriverCase{"image_is_a_folder", "/", 1, "bootsim: error: /: Is a directory"},
        DriverCase{"unreadable_image", "/nonexistent/image", 1,
                   "bootsim: error: /nonexistent/image: No such file or directory"}),
    [](const ::testing::TestParamInfo<DriverCase> &p) { return std::string(p.param.name); });

} // namespace
