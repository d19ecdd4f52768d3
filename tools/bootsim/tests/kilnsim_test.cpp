// SPDX-License-Identifier: Apache-2.0 WITH LLVM-exception
// The kilnsim command on images of the demo: where each run stops, its exit
// status, what reaches standard output and the summary; refused arguments.
#include "command_run.h"
#include "kilnsim_options.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{

// Images of the demo, made once for the whole suite.
class Kilnsim : public ::testing::Test
{
protected:
    // Googletest calls this once before the first test of the suite, so the tests share the images
    // and must not change them. The process id in the directory name keeps simultaneous runs
    // apart.
    static void SetUpTestSuite()
    {
        dir_ = ::testing::TempDir() + "kilnsim-" + std::to_string(getpid());
        // A command prefix that ends in bootkiln's path; each use below appends its own options.
        const std::string make = "mkdir -p " + dir_ + " && cd " + dir_ + " && " + BOOTKILN_PATH;
        // One bootkiln run writes the same image in three formats, which lets the RawBinary and
        // SRecords cases expect the same entry as demo.prom.
        ASSERT_EQ(run_command(make + " -o demo.prom --binary demo.bin --srec demo.srec " + DEMO_ELF)
                      .status,
                  0);
        ASSERT_EQ(run_command(make + " -mp -o mp.prom " + DEMO_ELF).status, 0);
    }
    static void TearDownTestSuite() { run_command("rm -rf " + dir_); }

    // Runs inside dir_ so that the cases can name images without a path and the error messages
    // repeat just that bare name. Because of the cd, KILNSIM_PATH has to be absolute.
    static Outcome kilnsim(const std::string &args)
    {
        return run_command("cd " + dir_ + " && " + KILNSIM_PATH + " " + args);
    }
    static std::string dir_;
};

std::string Kilnsim::dir_;

// Compared with the very start of the output, so the leading line breaks count, and the version
// must match what the loader prints.
const char banner[] = "\n\n\r  BOOTKILN boot loader v2.0.62\n\r";

TEST_F(Kilnsim, RunsStopAndExitAsAsked)
{
    struct Case {
        const char *name;
        std::string args;
        int status;
        std::vector<std::string> output; // in this order
        bool banner = true;              // the loader's banner printed right
    };
    // 5000 cycles at 50 MHz last 0.1 ms, less than one ten-bit byte at 19200 baud (about 0.5 ms),
    // so UntilCycles expects no banner. Changing the terminal's rate leaves the sender at 19172
    // baud: 207 x 10 bits still take 108.0 ms, but every byte is garbled. At 40 MHz the sender
    // slows by 40/50, to about 15337 baud. The further processors' stacks lie 96 bytes below
    // 0x401f0000 and 0x401e0000, hence 0x401effa0 and 0x401dffa0.
    const Case cases[] = {
        {"EntryByDefault",
         "demo.prom",
         0,
         {"starting kilndemo.elf", "kilnsim: stopped at the application's entry 0x40000000 after ",
          " cycles, ", " ms at 50 MHz\n", "kilnsim: console: 207 bytes, 108.0 ms at 19200 baud\n"}},
        {"RawBinary", "demo.bin", 0, {"kilnsim: stopped at the application's entry 0x40000000"}},
        {"SRecords", "demo.srec", 0, {"kilnsim: stopped at the application's entry 0x40000000"}},
        {"UntilHalt",
         "--until halt demo.prom",
         0,
         {"Idling.", "kilnsim: halted: processor 0 branches to itself at 0x40000178"}},
        {"UntilCycles",
         "--until cycles 5000 demo.prom",
         0,
         {"kilnsim: stopped at the cycle asked for"},
         false},
        {"TerminalAtAnotherRate",
         "--baud 9600 demo.prom",
         4,
         {"kilnsim: console: 207 bytes, 108.0 ms at 9600 baud, 207 garbled (sent at 19172 baud)"},
         false},
        {"ClockOtherThanTheImages",
         "--freq 40 demo.prom",
         4,
         {" ms at 40 MHz\n", "207 garbled (sent at 15337 baud)"},
         false},
        {"InstructionLimit",
         "--max-insns 100 demo.prom",
         3,
         {"kilnsim: gave up at the instruction limit"},
         false},
        // ORVA3's memory controller is nowhere on an AGGA4 board: the first
        // store traps with traps off.
        {"OtherFamilysBoard",
         "--board agga4 demo.prom",
         2,
         {"kilnsim: halted: processor 0 in error mode at ",
          "kilnsim: 1 accesses found nothing on the bus, the first a write at 0x80000000\n"},
         false},
        {"FurtherProcessors",
         "--cpus 3 mp.prom",
         0,
         {"kilnsim: processor 1 entered RAM at 0x40000000 with stack 0x401effa0\n",
          "kilnsim: processor 2 entered RAM at 0x40000000 with stack 0x401dffa0\n"}},
        {"FurtherProcessorsNotStarted",
         "--cpus 2 demo.prom",
         0,
         {"kilnsim: processor 1 not started\n"}},
    };
    for (const Case &c : cases) {
        // All cases run in one test, so the trace is what names the failing one.
        SCOPED_TRACE(c.name);
        const Outcome o = kilnsim(c.args);
        EXPECT_EQ(o.status, c.status) << o.output;
        size_t at = 0;
        for (const std::string &part : c.output) {
            const size_t found = o.output.find(part, at);
            // Fatal, because adding to npos below would wrap round and spoil the search for the
            // next part; it also ends the test, leaving later cases unrun.
            ASSERT_NE(found, std::string::npos) << "missing, or out of order: " << part << "\n"
                                                << o.output;
            // The next search starts after this match, which enforces the order and keeps one
            // piece of text from serving two parts.
            at = found + part.size();
        }
        // rfind from position 0 can match only there, making this a starts-with test. It is
        // checked both ways: a case with banner false fails if the banner does appear intact.
        EXPECT_EQ(o.output.rfind(banner, 0) == 0, c.banner) << o.output;
    }
}

TEST_F(Kilnsim, RefusesWhatItCannotRun)
{
    // The values 0 and 17 sit just outside the accepted 1 to 16. The quotes around the name with a
    // line break are for the shell, and the message shows the break as the octal escape \012, so
    // it stays on one line. Two processors on agga4 are refused only as a combination, since
    // --cpus 2 runs on the demo's own board.
    const struct {
        std::string args, error;
    } cases[] = {
        {"", "kilnsim: error: <image>: missing (see --help)\n"},
        {"--board sparc64 demo.prom",
         "kilnsim: error: --board: not orva3, orva2, erc32 or agga4: sparc64\n"},
        {"--cpus 0 demo.prom",
         "kilnsim: error: --cpus: not a number of processors from 1 to 16: 0\n"},
        {"--cpus 17 demo.prom",
         "kilnsim: error: --cpus: not a number of processors from 1 to 16: 17\n"},
        {"--baud -9600 demo.prom",
         "kilnsim: error: --baud: not a rate from 1 to 10000000: -9600\n"},
        {"--until later demo.prom",
         "kilnsim: error: --until: not entry, cycles <n> or halt: later\n"},
        {"--until cycles", "kilnsim: error: --until: cycles needs a positive number of cycles\n"},
        {"--board", "kilnsim: error: --board: needs a value\n"},
        {"-x demo.prom", "kilnsim: error: -x: unknown option (see --help)\n"},
        {"demo.prom demo.bin", "kilnsim: error: demo.bin: only one image can be booted\n"},
        {"--board agga4 --cpus 2 demo.prom", "kilnsim: error: board: one processor on agga4\n"},
        {"no-such.prom", "kilnsim: error: no-such.prom: cannot read: No such file or directory\n"},
        {std::string("'bad\nname'"),
         "kilnsim: error: bad\\012name: cannot read: No such file or directory\n"},
        {std::string(DEMO_ELF), std::string("kilnsim: error: ") + DEMO_ELF +
                                    ": not a bootkiln image (no image descriptor found)\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.args);
        const Outcome o = kilnsim(c.args);
        EXPECT_EQ(o.status, 1);
        // The whole output must equal the message, so a banner, a summary or a second error would
        // fail the case too.
        EXPECT_EQ(o.output, c.error);
    }
}

TEST_F(Kilnsim, HelpListsEveryOption)
{
    const Outcome o = kilnsim("--help");
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.output.rfind("Usage: kilnsim [--board orva3|orva2|erc32|agga4]", 0), 0u);
    // The names come from the command's own option table, so an option added there without a help
    // entry fails here. The line break and two spaces tie the match to the start of a list entry,
    // not to the usage line.
    for (const kilnsim::Option &option : kilnsim::options())
        EXPECT_NE(o.output.find(std::string("\n  ") + option.name), std::string::npos)
            << option.name;
    // Each status code must stand alone on its indented line; the closing line break keeps 1 from
    // matching the start of a longer number.
    for (const kilnsim::ExitStatus &s : kilnsim::exit_statuses())
        EXPECT_NE(o.output.find("\n  " + std::to_string(s.code) + "\n"), std::string::npos);
}

} // namespace
