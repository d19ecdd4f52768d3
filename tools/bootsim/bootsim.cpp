// SPDX-License-Identifier: Apache-2.0 WITH LLVM-exception
// bootsim: boots a PROM image on the simulated ORVA3-like board and prints
// what it sends to the console.
#include "image_loader.h"
#include "simulator.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace
{

// Exit codes.
constexpr int exit_stop_text = 0;
// Also the status for an image that cannot be read or loaded, since main() reports those through
// fail() too.
constexpr int exit_usage = 1;
constexpr int exit_error_mode = 2;
constexpr int exit_limit = 3;
// Without --stop-on the run ends at error mode or at the limit.
constexpr uint64_t default_max_instructions = 200000000;

const char usage[] =
    "Usage: bootsim [--ram-size N] [--windows N] [--fpu] [--max-insns N] [--stop-on TEXT]\n"
    "               [--entry-state] IMAGE\n"
    "Boots IMAGE (a SPARC ELF executable, or a raw image placed at address 0) on a\n"
    "simulated single-processor ORVA3-like board and copies its console output to\n"
    "standard output.\n"
    "\n"
    "  --ram-size N    RAM at 0x40000000, in bytes; suffix k or M allowed (default 4M)\n"
    "  --windows N     register windows of the processor, 2 to 32 (default 8)\n"
    "  --fpu           the processor has a floating-point unit (default: none)\n"
    "  --max-insns N   stop after N instructions (default 200000000)\n"
    "  --stop-on TEXT  stop as soon as the console output contains TEXT\n"
    "  --entry-state   report the processor state at the hand-over to RAM\n"
    "  --help          show this text\n"
    "\n"
    "Exit status: 0 the stop text appeared, 1 bad arguments or image,\n"
    "2 the processor entered error mode, 3 the instruction limit was reached.\n";

// Returns the exit status so that callers can report and leave in one statement.
int fail(const std::string &what, const std::string &why)
{
    std::fprintf(stderr, "bootsim: error: %s: %s\n", what.c_str(), why.c_str());
    return exit_usage;
}

// Decimal or 0x-hexadecimal, with an optional k or M multiplier.
bool parse_number(const char *text, uint64_t *value)
{
    // strtoull() reports overflow through errno but does not clear it on success, so a value left
    // from an earlier call would look like a failure.
    errno = 0;
    char *end = nullptr;
    // Base 0 also reads a leading 0 as octal: "010" is 8.
    unsigned long long v = std::strtoull(text, &end, 0);
    // end == text means that no digits were found. strtoull() would accept "-1" and turn it into a
    // huge unsigned value, hence the test for the minus sign.
    if (errno || end == text || *text == '-')
        return false;
    // "64k" gives 64 << 10 = 65536 and "4M" gives 4 << 20 = 4194304. The suffix is stepped over so
    // that the test below sees what follows it.
    if (*end == 'k' || *end == 'K')
        v <<= 10, ++end;
    else if (*end == 'M')
        v <<= 20, ++end;
    // Anything after the number and its one suffix refuses the whole text, "4MB" for example.
    // *value is written only after this, so a failed parse leaves the caller's default alone.
    if (*end)
        return false;
    *value = v;
    return true;
}

struct Arguments {
    bootsim::BoardConfig board;
    uint64_t max_instructions = default_max_instructions;
    std::string stop_on;
    bool show_entry = false;
    std::string image_path;
};

// Returns -1 when the arguments are good, else the exit status (after
// printing help or the error).
int parse_arguments(int argc, char **argv, Arguments *a)
{
    // Both numbers are held in 64 bits until their ranges have been checked; narrowed first, a RAM
    // size of 0x100000008 would pass as 8. They start from the board's defaults, which stand when
    // the option is absent.
    uint64_t ram_size = a->board.ram_size;
    uint64_t windows = static_cast<uint64_t>(a->board.register_windows);
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        bool has_value = i + 1 < argc;
        // Arguments are handled in order, so an error in an earlier one is reported before a later
        // --help is seen.
        if (arg == "--help" || arg == "-h") {
            std::fputs(usage, stdout);
            return 0;
        } else if (arg == "--entry-state") {
            a->show_entry = true;
        } else if (arg == "--fpu") {
            a->board.fpu = true;
        } else if (arg == "--ram-size" || arg == "--max-insns" || arg == "--stop-on" ||
                   arg == "--windows") {
            if (!has_value)
                return fail(arg, "needs a value");
            // Steps past the value so that the loop does not take it for an argument of its own.
            // It may look like an option: "--stop-on --fpu" waits for the text "--fpu".
            const char *value = argv[++i];
            if (arg == "--stop-on") {
                a->stop_on = value;
                if (a->stop_on.empty())
                    return fail(arg, "the text is empty");
            } else if (arg == "--windows") {
                if (!parse_number(value, &windows) || windows < 2 || windows > 32)
                    return fail(arg, std::string("not a number of windows from 2 to 32: ") + value);
            } else if (arg == "--max-insns") {
                if (!parse_number(value, &a->max_instructions) || a->max_instructions == 0)
                    return fail(arg, std::string("not a positive number: ") + value);
            } else if (!parse_number(value, &ram_size) || ram_size == 0 || ram_size % 8 ||
                       ram_size > (1u << 30)) {
                // Of the four options with a value only --ram-size comes here. The upper limit is
                // inclusive, so 1024M is the largest size accepted.
                return fail(arg, std::string("not a multiple of 8 between 8 and 1G: ") + value);
            }
        } else if (!arg.empty() && arg[0] == '-') {
            // A lone "-" lands here too; it does not stand for standard input.
            return fail(arg, "unknown option (see --help)");
        } else if (!a->image_path.empty()) {
            return fail(arg, "only one image can be booted");
        } else {
            a->image_path = arg;
        }
    }
    // Tested after the loop because the image may come before, between or after the options.
    if (a->image_path.empty())
        return fail("IMAGE", "missing (see --help)");
    a->board.ram_size = static_cast<uint32_t>(ram_size);
    a->board.register_windows = static_cast<int>(windows);
    return -1;
}

// Copies the console to standard output as it comes. The entry state is
// told once, before any console output that follows the hand-over, so that
// it stands where the boot reached RAM when both streams are read together.
bootsim::StopReason run_image(bootsim::Simulator &sim, const Arguments &a)
{
    // Captured by reference, so the calls made during the run and the one after it share the flag
    // and the state is told at most once.
    bool entry_reported = false;
    auto report_entry = [&] {
        if (a.show_entry && !entry_reported && sim.entry_state().seen) {
            entry_reported = true;
            // Console bytes from before the hand-over must leave stdout's buffer before the line
            // goes to stderr, or the two would appear in the wrong order.
            std::fflush(stdout);
            std::fprintf(stderr, "bootsim: %s\n", sim.entry_state().text().c_str());
        }
    };
    // Handed to run() as its output callback. The entry state goes first, ahead of the bytes in
    // hand, and the flush shows output at once even when stdout is a pipe.
    auto print = [&](const std::string &bytes) {
        report_entry();
        std::fwrite(bytes.data(), 1, bytes.size(), stdout);
        std::fflush(stdout);
    };
    bootsim::StopReason reason = sim.run(a.max_instructions, a.stop_on, print);
    // Catches a hand-over that no console output followed, where print had no later call in which
    // to report it.
    report_entry();
    if (a.show_entry && !entry_reported)
        std::fprintf(stderr, "bootsim: entry: never reached RAM\n");
    return reason;
}

int exit_status(bootsim::StopReason reason)
{
    // Every reason other than the two named counts as the limit, so a new StopReason needs its own
    // case to get a status of its own.
    switch (reason) {
    case bootsim::StopReason::stop_text:
        return exit_stop_text;
    case bootsim::StopReason::error_mode:
        return exit_error_mode;
    default:
        return exit_limit;
    }
}

} // namespace

int main(int argc, char **argv)
{
    Arguments a;
    const int parsed = parse_arguments(argc, argv, &a);
    // 0 ends the program as well, since it means that the help was shown; only -1 goes on to boot.
    if (parsed >= 0)
        return parsed;
    std::vector<uint8_t> image;
    std::string error;
    if (!bootsim::read_file(a.image_path, &image, &error))
        return fail(a.image_path, error);
    bootsim::Simulator sim(a.board);
    if (!sim.load(image, &error))
        return fail(a.image_path, error);
    const bootsim::StopReason reason = run_image(sim, a);
    // Flushed before the closing message so that it comes last; the message's leading newline
    // separates it from console output that did not end its line.
    std::fflush(stdout);
    std::fprintf(stderr, "\nbootsim: %s\n", sim.stop_message(reason).c_str());
    return exit_status(reason);
}
